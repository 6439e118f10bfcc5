// The status object: identity and relay pool counts.
export function statusOf(session, pool) {
  const me = session.identity;
  const { connected, total } = pool.counts();
  return {
    ok: true,
    ready: Boolean(me),
    pkHex: me ? me.pkHex : null,
    npub: me ? me.npub : null,
    handle: null,
    relaysConnected: connected,
    relaysTotal: total,
    relays: { total, connected },
  };
}
