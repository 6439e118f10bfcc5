// The settings window as a floating sub-window over the messenger: moved by its title bar,
// resized from its corner, minimised to the title bar, and placed where it was left.
import { $, h } from '../../core/dom.js';
import { readJson, writeJson } from '../../core/prefs.js';

export const POS_KEY = 'kestro.settings.pos.v1';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const validPos = (v) => v && typeof v === 'object' && !Array.isArray(v);

// Where the box goes for a stored record, in a window of the given size.
export function placement(rec, win, boxHeight) {
  if (!rec) return { left: 24, top: Math.max(16, Math.round((win.h - boxHeight) / 2)) };
  const out = {
    left: Math.max(8, Math.min(win.w - 200, isNum(rec.x) ? rec.x : 0)),
    top: Math.max(8, Math.min(win.h - 100, isNum(rec.y) ? rec.y : 0)),
  };
  if (isNum(rec.w) && rec.w > 0) out.width = Math.min(win.w - 16, rec.w);
  if (isNum(rec.h) && rec.h > 0) out.height = Math.min(win.h - 16, rec.h);
  return out;
}

export function setupFloatingSettings() {
  const layer = $('settingsModal');
  const box = layer.querySelector('.settings-window');
  const head = layer.querySelector('.settings-head');
  layer.classList.add('floating');
  head.insertBefore(
    h('button', {
      id: 'settingsMinimize',
      type: 'button',
      class: 'icon-btn',
      title: 'Minimize',
      'aria-label': 'Minimize',
      text: '—',
      onclick: () => layer.classList.toggle('minimized'),
    }),
    $('settingsClose'),
  );
  // The narrow layout fills the window; only the wide one floats and keeps a place.
  const narrow = () => window.matchMedia('(max-width: 540px)').matches;
  const shown = () => layer.classList.contains('show') && !narrow();
  // A minimised box records only where it is: its collapsed height is not the size to restore.
  const record = () => {
    const r = box.getBoundingClientRect();
    const rec = { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
    if (layer.classList.contains('minimized')) {
      const old = readJson(POS_KEY, null, validPos);
      rec.h = isNum(old?.h) ? old.h : undefined;
    }
    writeJson(POS_KEY, rec);
  };
  const place = () => {
    const rec = readJson(POS_KEY, null, validPos);
    const p = placement(rec, { w: window.innerWidth, h: window.innerHeight }, box.offsetHeight);
    box.style.left = p.left + 'px';
    box.style.top = p.top + 'px';
    if (p.width !== undefined) box.style.width = p.width + 'px';
    if (p.height !== undefined && !layer.classList.contains('minimized')) box.style.height = p.height + 'px';
  };
  new MutationObserver(() => {
    if (shown()) place();
  }).observe(layer, { attributes: true, attributeFilter: ['class'] });
  new ResizeObserver(() => {
    if (shown()) record();
  }).observe(box);

  head.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0 || ev.target.closest('button') || narrow()) return;
    ev.preventDefault();
    const r = box.getBoundingClientRect();
    const dx = ev.clientX - r.left;
    const dy = ev.clientY - r.top;
    const move = (e) => {
      box.style.left = Math.max(0, Math.min(window.innerWidth - 60, e.clientX - dx)) + 'px';
      box.style.top = Math.max(0, Math.min(window.innerHeight - 36, e.clientY - dy)) + 'px';
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      record();
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  });
}
