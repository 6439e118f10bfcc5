// A show/hide control for every password field in the document.
import { h } from '../core/dom.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const EYE = 'M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z';
const PUPIL = 'M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z';
const STRIKE = 'M3 3l18 18';

const STYLE = `
.pw-wrap { display: block; position: relative; width: 100%; }
.pw-wrap > input { width: 100%; padding-right: 34px; }
.pw-eye { position: absolute; right: 4px; top: 50%; transform: translateY(-50%); width: 28px; height: 28px;
  display: flex; align-items: center; justify-content: center; border: 0; border-radius: 50%;
  background: transparent; color: var(--mut); padding: 0; }
.pw-eye:hover { color: var(--ink); }
.pw-eye svg { width: 18px; height: 18px; fill: none; stroke: currentColor; stroke-width: 2;
  stroke-linecap: round; stroke-linejoin: round; }
`;

function icon(struck) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  for (const d of struck ? [EYE, PUPIL, STRIKE] : [EYE, PUPIL]) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

export function setupPasswordEyes(root = document) {
  if (!document.getElementById('pwEyeStyle')) {
    document.head.append(h('style', { id: 'pwEyeStyle', text: STYLE }));
  }
  for (const field of root.querySelectorAll('input[type="password"]')) {
    if (field.parentElement?.classList.contains('pw-wrap')) continue;
    const wrap = h('span', { class: 'pw-wrap' });
    field.replaceWith(wrap);
    const eye = h('button', { type: 'button', class: 'pw-eye', 'aria-label': 'Show password', tabindex: '-1' }, icon(false));
    eye.addEventListener('click', () => {
      const show = field.type === 'password';
      field.type = show ? 'text' : 'password';
      eye.replaceChildren(icon(show));
      eye.setAttribute('aria-label', show ? 'Hide password' : 'Show password');
      field.focus();
    });
    wrap.append(field, eye);
  }
}
