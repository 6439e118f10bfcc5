// The desktop host lets the built-in origin use the camera and microphone only while a call holds
// them. In an ordinary browser there is no host and the browser's own prompt decides.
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
  return {
    // Resolves once the host has opened capture for this call.
    async take() {
      if (held) return;
      held = true;
      await ask(true);
    },
    release() {
      if (!held) return;
      held = false;
      ask(false);
    },
  };
}
