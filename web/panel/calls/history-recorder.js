// Turns the call module's events into history rows: one per connected leg ("Outgoing audio call
// · 1:23"), and one for a ring that was missed or declined here.
import { formatDuration } from '../../call/duration.js';

const nowS = () => Math.floor(Date.now() / 1000);

/**
 * `calls`: the page's `KestroCall`. `selfHex()`: resolves the signed-in key. `store`: a history
 * store. `onRow(peerHex)`: told after a row was added.
 */
export function recordCallHistory({ calls, selfHex, store, onRow }) {
  let ring = null; // the ring waiting here: { callId, peerPkHex, media, at }

  async function add(row) {
    const me = await selfHex();
    if (me && store.add(me, row)) onRow?.(row.peerPkHex);
  }

  function ringRow(kind) {
    const r = ring;
    ring = null;
    if (!r) return;
    add({
      id: `${r.callId}:${r.peerPkHex}:${kind}`,
      peerPkHex: r.peerPkHex,
      at: r.at,
      kind,
      direction: 'in',
      media: r.media,
      durationMs: 0,
      text: kind === 'declined' ? 'Declined call' : 'Missed call',
    });
  }

  calls.on('phase', ({ phase }) => {
    const st = calls.state;
    if (phase === 'ringing-in') {
      // A ring replaced by a newer one was missed.
      if (ring && ring.callId !== st.callId) ringRow('missed');
      ring = { callId: st.callId, peerPkHex: st.peerPkHex, media: st.media, at: nowS() };
    } else if (phase === 'connecting' || phase === 'active') {
      ring = null;
    } else if (phase === 'ended') {
      ringRow('missed'); // the caller gave up or hung up first
    } else if (phase === 'idle') {
      ringRow('declined'); // straight from ringing to idle is a decline
    }
  });

  calls.on('leg-ended', (d) => {
    if (!d?.peerPkHex || !d.callId) return;
    add({
      id: `${d.callId}:${d.peerPkHex}:call`,
      peerPkHex: String(d.peerPkHex).toLowerCase(),
      at: Math.max(0, nowS() - Math.round((Number(d.durationMs) || 0) / 1000)),
      kind: 'call',
      direction: d.direction,
      media: d.media,
      durationMs: Number(d.durationMs) || 0,
      text: `${d.label} · ${formatDuration(d.durationMs)}`,
    });
  });
}
