// Plain GETs of the name-service gateway, each with its own time-out. A gateway that cannot be
// reached or does not answer in time fails with a text a user can act on.
import { GATEWAY_BASE } from '../core/config.js';
import { ServiceUnreachable, timedGet } from '../core/http.js';

export const GATEWAY_UNREACHABLE = 'the name service could not be reached';
export const GATEWAY_TIMED_OUT = 'the name service did not answer in time';

export async function gatewayGet(path, timeoutMs) {
  try {
    return await timedGet(GATEWAY_BASE + path, timeoutMs);
  } catch (e) {
    if (e instanceof ServiceUnreachable) throw new Error(e.timedOut ? GATEWAY_TIMED_OUT : GATEWAY_UNREACHABLE);
    throw e;
  }
}
