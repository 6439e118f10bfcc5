// The ICE servers a call uses: the servers the gateway names (short-lived TURN credentials it
// mints, and any STUN servers beside them), or, when it names none (a failure, no answer in time,
// a body without a list, an empty list), the build's STUN server alone.
const TURN_PATH = '/api/turn';
const TURN_TIMEOUT_MS = 4000;

/**
 * @param {(path: string, timeoutMs: number) => Promise<{status: number, json: () => Promise<any>}>} gatewayGet
 * @param {string} stun  the build's STUN server ("stun:host:port"), or empty for none
 * @returns {Promise<{iceServers: object[], turn: boolean}>}  `turn`: the gateway's servers are used
 */
export async function fetchTurnConfig(gatewayGet, stun) {
  const fallback = { iceServers: stun ? [{ urls: stun }] : [], turn: false };
  try {
    const res = await gatewayGet(TURN_PATH, TURN_TIMEOUT_MS);
    if (res.status < 200 || res.status > 299) return fallback;
    const servers = (await res.json())?.iceServers;
    if (!Array.isArray(servers) || servers.length === 0) return fallback;
    return { iceServers: servers, turn: true };
  } catch {
    return fallback;
  }
}
