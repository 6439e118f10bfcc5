// Plain GETs of the name-service gateway, each with its own time-out. (AbortSignal.timeout is
// newer than the window's engine, so the time-out is a timer of our own.)
import { GATEWAY_BASE } from './config.js';

export function gatewayGet(path, timeoutMs) {
  const controller = new AbortController();
  setTimeout(() => controller.abort(new DOMException('signal timed out', 'TimeoutError')), timeoutMs);
  return fetch(GATEWAY_BASE + path, { signal: controller.signal });
}
