// The anchored popup menu and the long press, shared by the list and the thread.
import { h } from './dom.js';

const openMenus = new Map(); // element id -> close function

// Items: {label, onPick, danger, current} rows or {sep: true} separators. At most one menu per id.
export function openPopupMenu(ev, items, { id = 'popupMenu', rightMargin = 220 } = {}) {
  ev?.preventDefault?.();
  openMenus.get(id)?.();
  document.getElementById(id)?.remove();

  const menu = h('div', { id, class: 'popup-menu', role: 'menu' });
  for (const item of items) {
    if (item.sep) {
      menu.append(h('div', { class: 'popup-sep' }));
      continue;
    }
    const cls = 'popup-item' + (item.danger ? ' danger' : '') + (item.current ? ' current' : '');
    menu.append(
      h('button', {
        type: 'button',
        role: 'menuitem',
        class: cls,
        text: item.label,
        onclick: () => {
          close();
          item.onPick?.();
        },
      }),
    );
  }
  document.body.append(menu);
  const x = ev?.clientX || 20;
  const y = ev?.clientY || 20;
  menu.style.left = Math.max(8, Math.min(window.innerWidth - rightMargin, x)) + 'px';
  menu.style.top = Math.max(8, Math.min(window.innerHeight - menu.getBoundingClientRect().height - 8, y)) + 'px';

  // Menus open from a click, a right-click or a long press, all of which come after their
  // pointerdown, so the outside press can be watched at once. (Waiting for a timer lets a quick
  // press, which the engine serves before timers, slip through.)
  const onOutside = (e) => {
    if (!menu.contains(e.target)) close();
  };
  document.addEventListener('pointerdown', onOutside, true);
  function close() {
    document.removeEventListener('pointerdown', onOutside, true);
    menu.remove();
    if (openMenus.get(id) === close) openMenus.delete(id);
  }
  openMenus.set(id, close);
  return menu;
}

// A point 20 px in from the right edge and 20 px below the top of an element, for menus that
// open from a long press or a keyboard.
export function anchorOf(el) {
  const r = el.getBoundingClientRect();
  return { clientX: r.right - 20, clientY: r.top + 20 };
}

// Touch long press: 650 ms held still. Mouse and pen use the right-click instead.
export function bindLongPress(el, handler) {
  let timer = null;
  const stop = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  el.addEventListener('pointerdown', (ev) => {
    if (ev.pointerType && ev.pointerType !== 'touch') return;
    stop();
    timer = setTimeout(() => {
      timer = null;
      handler(ev);
    }, 650);
  });
  el.addEventListener('pointerup', stop);
  el.addEventListener('pointermove', stop);
  el.addEventListener('pointercancel', stop);
}
