// A Settings pane that edits a list of server addresses (relays, file servers): the list with a note
// beside each address and a Remove button (never for the last one), an input with Add (also on
// Enter), the error line, and the count on the pane's row.
import { $, err, h } from '../../core/dom.js';

/**
 * @param {object} o
 * @param {string} o.pane  the pane's data-pane name
 * @param {{list: string, input: string, add: string, err: string, sub: string}} o.ids  element ids
 * @param {string} o.noun  what an address is ("relay", "file server"), for error texts
 * @param {() => Promise<object>} o.load  the bridge's answer with the list
 * @param {(url: string) => Promise<object>} o.add
 * @param {(url: string) => Promise<object>} o.remove
 * @param {(res: object) => {url: string, note: string, state?: string}[]} o.entries  an answer's rows
 * @param {(entries: object[]) => string} o.subText  the pane row's line
 * @returns {{ reload: () => Promise<void> }}
 */
export function setupAddressListPane(o) {
  function draw(entries) {
    $(o.ids.list).replaceChildren(
      ...entries.map(({ url, note, state }) =>
        h('li', { 'data-url': url }, [
          h('span', { class: 'relay-url', text: url, title: url }),
          h('span', { class: 'relay-state', 'data-state': state ?? null, text: note }),
          h('button', {
            class: 'btn-small relay-remove',
            type: 'button',
            text: 'Remove',
            'aria-label': 'Remove ' + url,
            disabled: entries.length < 2 ? '' : null,
            onclick: () => remove(url),
          }),
        ]),
      ),
    );
    $(o.ids.sub).textContent = o.subText(entries);
  }

  async function reload() {
    const res = await o.load();
    if (res.ok) draw(o.entries(res));
  }

  async function add() {
    const input = $(o.ids.input);
    const btn = $(o.ids.add);
    err($(o.ids.err));
    btn.disabled = true;
    const res = await o.add(input.value);
    if (res.ok) {
      input.value = '';
      draw(o.entries(res));
    } else err($(o.ids.err), res.err || `could not add the ${o.noun}`);
    btn.disabled = false;
  }

  async function remove(url) {
    err($(o.ids.err));
    const res = await o.remove(url);
    if (res.ok) draw(o.entries(res));
    else err($(o.ids.err), res.err || `could not remove the ${o.noun}`);
  }

  document.querySelector(`#settingsModal .settings-row[data-pane="${o.pane}"]`)?.addEventListener('click', () => {
    err($(o.ids.err));
    reload();
  });
  $(o.ids.add).addEventListener('click', add);
  $(o.ids.input).addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    add();
  });
  return { reload };
}
