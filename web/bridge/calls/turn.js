// Call relay configuration: short-lived TURN credentials from the gateway, always preceded by two
// public STUN servers, which alone remain when the gateway has none to give.
const TURN_PATH = '/api/turn';
const TURN_TIMEOUT_MS = 4000;
const STUN_URLS = ['stun:stun.l.google.com:19302', 'stun:stun.cloudflare.com:3478'];

const stunOnly = () => STUN_URLS.map((urls) => ({ urls }));

export async function fetchTurnConfig(gatewayGet) {
  try {
    const res = await gatewayGet(TURN_PATH, TURN_TIMEOUT_MS);
    if (res.status < 200 || res.status > 299) return { iceServers: stunOnly(), turn: false };
    const body = await res.json();
    const servers = body?.iceServers;
    if (!Array.isArray(servers) || servers.length === 0) return { iceServers: stunOnly(), turn: false };
    return { iceServers: [...stunOnly(), ...servers], turn: true };
  } catch {
    return { iceServers: stunOnly(), turn: false };
  }
}
