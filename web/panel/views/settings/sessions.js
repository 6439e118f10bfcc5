// Settings → Active Sessions: the agent line names this device's engine without its platform part.
import { $ } from '../../core/dom.js';

export function agentLine(userAgent) {
  const text = String(userAgent || '').replace(/\s*\([^)]*\)/, '').trim().slice(0, 80);
  return text || 'web';
}

export function paintSessionAgent() {
  $('sessionAgent').textContent = agentLine(navigator.userAgent);
}
