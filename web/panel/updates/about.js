// The About row and pane of the settings window: product name, running version, "Check for
// updates" and the product's links. Without the host the button gives way to a pointer to the
// product's site.
import { errorText } from '../../shared/error-text.js';
import { UPDATER_CHANNEL, hostOf, updaterPayload } from './host.js';
import { checkFailureText } from './failure-text.js';

export const PRODUCT_SITE = { href: 'https://kestro.ostravelle.net/', text: 'kestro.x' };
export const MAKER_SITE = { href: 'https://ostravelle.net/', text: 'Ostravelle' };
export const SOURCE_SITE = { href: 'https://ostravelle.net/kestro/source', text: 'Source' };
const RE_ENABLE_MS = 1500;
const SVG_NS = 'http://www.w3.org/2000/svg';

function el(doc, tag, { className, id, textContent } = {}) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (id) node.id = id;
  if (textContent !== undefined) node.textContent = textContent;
  return node;
}

// An outlined 18 px glyph: a circle with a dot over a short stroke.
function infoGlyph(doc) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  for (const [k, v] of Object.entries({
    viewBox: '0 0 24 24',
    width: '18',
    height: '18',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  }))
    svg.setAttribute(k, v);
  const circle = doc.createElementNS(SVG_NS, 'circle');
  circle.setAttribute('cx', '12');
  circle.setAttribute('cy', '12');
  circle.setAttribute('r', '9');
  const stroke = doc.createElementNS(SVG_NS, 'path');
  stroke.setAttribute('d', 'M12 11v5');
  const dot = doc.createElementNS(SVG_NS, 'path');
  dot.setAttribute('d', 'M12 7.5h.01');
  svg.append(circle, stroke, dot);
  return svg;
}

function buildRow(doc) {
  const row = el(doc, 'div', { className: 'settings-row' });
  row.dataset.pane = 'about';
  row.setAttribute('role', 'button');
  row.tabIndex = 0;
  const icon = el(doc, 'span', { className: 'settings-row-icon' });
  icon.append(infoGlyph(doc));
  const body = el(doc, 'span', { className: 'settings-row-text' });
  body.append(
    el(doc, 'span', { className: 'settings-row-name', textContent: 'About' }),
    el(doc, 'span', { className: 'settings-row-sub', id: 'rowAboutSub', textContent: 'Kestro — version' }),
  );
  row.append(icon, body);
  return row;
}

function link(doc, { href, text }) {
  const a = el(doc, 'a', { textContent: text });
  a.href = href;
  a.target = '_blank';
  a.rel = 'noopener noreferrer';
  return a;
}

function buildPane(doc) {
  const pane = el(doc, 'div', { className: 'settings-pane pf-about' });
  pane.dataset.pane = 'about';
  pane.hidden = true;

  const head = el(doc, 'div', { className: 'pf-about-head' });
  const mark = el(doc, 'div', { className: 'pf-about-mark' });
  const img = el(doc, 'img');
  img.src = '../assets/mark.svg';
  img.alt = '';
  img.width = 40;
  img.height = 40;
  mark.append(img);
  const names = el(doc, 'div', { className: 'pf-about-names' });
  names.append(
    el(doc, 'div', { className: 'pf-about-name', textContent: 'Kestro' }),
    el(doc, 'div', { className: 'pf-about-version', id: 'pfAboutVersion', textContent: '—' }),
  );
  head.append(mark, names);

  const blurb = el(doc, 'p', {
    className: 'pf-about-text',
    textContent:
      'Message anyone by their on-chain name. End-to-end encrypted DMs over Nostr — no email, no phone number required.',
  });

  const check = el(doc, 'div', { className: 'pf-about-check' });
  const button = el(doc, 'button', { className: 'pf-inline-cta', id: 'pfCheckUpdateBtn', textContent: 'Check for updates' });
  button.type = 'button';
  check.append(button, el(doc, 'span', { className: 'pf-about-status', id: 'pfCheckUpdateStatus' }));
  // The updater's own words behind a failure, on request.
  const details = el(doc, 'details', { className: 'details pf-about-details', id: 'pfCheckUpdateDetails' });
  details.hidden = true;
  details.append(el(doc, 'summary', { textContent: 'Details' }), el(doc, 'div', { className: 'hint mono', id: 'pfCheckUpdateDetail' }));

  const links = el(doc, 'div', { className: 'pf-about-links' });
  links.append(
    link(doc, PRODUCT_SITE),
    el(doc, 'span', { className: 'pf-about-sep', textContent: '·' }),
    link(doc, MAKER_SITE),
    el(doc, 'span', { className: 'pf-about-sep', textContent: '·' }),
    link(doc, SOURCE_SITE),
  );

  pane.append(head, blurb, check, details, links);
  return pane;
}

// The row goes just before the divider above "Sign out", or at the end of the menu when that
// divider is not one of the menu's own children.
function insertRow(menu, row, doc) {
  const signOut = doc.getElementById('rowSignOut');
  const divider = signOut?.previousElementSibling;
  if (divider && !divider.classList.contains('settings-row') && divider.parentElement === menu)
    menu.insertBefore(row, divider);
  else menu.append(row);
}

export function setupAboutPane(doc = document, { showSettingsPane } = {}) {
  const menu = doc.querySelector('.settings-menu');
  if (!menu || menu.querySelector('.settings-row[data-pane="about"]'))
    return;
  const row = buildRow(doc);
  insertRow(menu, row, doc);
  const open = () => {
    const showPane = showSettingsPane ?? doc.defaultView?.showSettingsPane;
    if (typeof showPane === 'function') showPane('about');
  };
  row.addEventListener('click', open);
  row.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    open();
  });

  const content = doc.querySelector('.settings-content');
  if (!content || content.querySelector('.settings-pane[data-pane="about"]')) return;
  const pane = buildPane(doc);
  content.append(pane);

  const version = pane.querySelector('#pfAboutVersion');
  const rowSub = row.querySelector('#rowAboutSub');
  const button = pane.querySelector('#pfCheckUpdateBtn');
  const status = pane.querySelector('#pfCheckUpdateStatus');
  const details = pane.querySelector('#pfCheckUpdateDetails');
  const setStatus = (text, { ok = false, err = false, detail = '' } = {}) => {
    status.textContent = text;
    status.classList.toggle('ok', ok);
    status.classList.toggle('err', err);
    pane.querySelector('#pfCheckUpdateDetail').textContent = detail;
    details.hidden = !detail;
    if (!detail) details.open = false;
  };
  const setFailure = (message) => {
    const { text, detail } = checkFailureText(message);
    setStatus(text, { err: true, detail });
  };

  const host = hostOf(doc);
  if (!host) {
    button.hidden = true;
    status.textContent = `Get the latest build at ${PRODUCT_SITE.href}`;
    return;
  }

  host
    .invoke('app_info')
    .then((info) => {
      const line = `Version ${info?.version ?? '—'}`;
      version.textContent = line;
      rowSub.textContent = line;
    })
    .catch(() => {});

  button.addEventListener('click', () => {
    setStatus('Checking…');
    button.disabled = true;
    host.invoke('check_for_update_now').then(
      () => setTimeout(() => (button.disabled = false), RE_ENABLE_MS),
      (reason) => {
        setFailure(errorText(reason));
        button.disabled = false;
      },
    );
  });

  host
    .listen(UPDATER_CHANNEL, (event) => {
      const payload = updaterPayload(event);
      if (!payload) return;
      if (payload.state === 'uptodate') setStatus("You're on the latest version.", { ok: true });
      else if (payload.state === 'available')
        setStatus(`Kestro ${payload.version ?? ''} is available — see the banner above.`);
      else if (payload.state === 'failed') setFailure(payload.message);
    })
    .catch(() => {});
}
