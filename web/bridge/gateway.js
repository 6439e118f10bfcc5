// Plain GETs of the name-service gateway, each with its own time-out.
import { GATEWAY_BASE } from './config.js';

export function gatewayGet(path, timeoutMs) {
  return fetch(GATEWAY_BASE + path, { signal: AbortSignal.timeout(timeoutMs) });
}
