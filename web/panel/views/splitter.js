// The splitter between the contacts pane and the thread pane, with its stored width.
import { $ } from '../core/dom.js';
import { readText, removeKey, writeText } from '../core/prefs.js';

const KEY = 'kestro.cols.contactsW';
const DEFAULT_W = 320;

function currentWidth(app) {
  const prop = parseFloat(app.style.getPropertyValue('--contacts-w'));
  if (Number.isFinite(prop)) return prop;
  const pane = app.querySelector('.contacts-pane');
  return pane?.getBoundingClientRect().width || DEFAULT_W;
}

export function setupSplitter() {
  const app = $('app');
  const bar = $('colSplitter');
  const stored = Number(readText(KEY));
  if (readText(KEY) !== null && Number.isFinite(stored) && stored >= 160 && stored <= 2000) {
    app.style.setProperty('--contacts-w', stored + 'px');
  }
  let drag = null;
  bar.addEventListener('pointerdown', (ev) => {
    drag = { x: ev.clientX, w: currentWidth(app) };
    bar.classList.add('dragging');
    bar.setPointerCapture?.(ev.pointerId);
    ev.preventDefault();
  });
  bar.addEventListener('pointermove', (ev) => {
    if (!drag) return;
    const appW = app.getBoundingClientRect().width || 400;
    const w = Math.max(160, Math.min(Math.floor(0.7 * appW), drag.w + (ev.clientX - drag.x)));
    app.style.setProperty('--contacts-w', w + 'px');
  });
  const end = () => {
    if (!drag) return;
    drag = null;
    bar.classList.remove('dragging');
    const w = parseFloat(app.style.getPropertyValue('--contacts-w'));
    if (Number.isFinite(w)) writeText(KEY, String(Math.round(w)));
  };
  bar.addEventListener('pointerup', end);
  bar.addEventListener('pointercancel', end);
  bar.addEventListener('dblclick', () => {
    app.style.setProperty('--contacts-w', DEFAULT_W + 'px');
    removeKey(KEY);
  });
}
