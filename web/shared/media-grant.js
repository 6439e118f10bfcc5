// The desktop host lets the built-in origin use the camera and microphone only while something
// holds them: a call, or the composer's camera. In an ordinary browser there is no host and the
// browser's own prompt decides.
//
// The panel and the call module are separate scripts, each with a grant of its own, so the number
// of holders is kept on the window: capture opens with the first holder and closes with the last,
// and the camera closing never takes capture away from a call that still runs.
const HOLDERS = Symbol.for('kestro.mediaHolders');

export function createMediaGrant(win = globalThis) {
  let held = false;
  const host = () => {
    const h = win.kestroHost;
    return h && typeof h.invoke === 'function' ? h : null;
  };
  const ask = async (allow) => {
    const h = host();
    if (!h) return;
    try {
      await h.invoke('media_access', { allow });
    } catch {
      // an older host without the command: the engine's own permission handling applies
    }
  };
  const holders = (change) => {
    win[HOLDERS] = Math.max(0, (win[HOLDERS] ?? 0) + change);
    return win[HOLDERS];
  };
  return {
    // Resolves once the host has opened capture for this holder.
    async take() {
      if (held) return;
      held = true;
      holders(+1);
      await ask(true);
    },
    release() {
      if (!held) return;
      held = false;
      if (holders(-1) === 0) ask(false);
    },
  };
}
