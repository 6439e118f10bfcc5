// The bar over the composer of a message request: the conversation is with someone the user does
// not know; Accept moves it out of the requests, Block drops it and everything from that key,
// Call back (offered for a missed call) accepts and rings them. Replying accepts too.
import { state } from '../core/state.js';
import { $, h } from '../core/dom.js';
import { subscribe } from '../core/redraw.js';
import { acceptRequest, blockPeer, callBack } from '../actions/requests.js';
import { missedRings } from '../actions/calls.js';

let shownFor = null;

function drawBar() {
  const bar = $('requestBar');
  if (!bar) return;
  const pk = state.selected;
  const show = Boolean(pk && state.requests.has(pk));
  bar.hidden = !show;
  if (!show) {
    shownFor = null;
    return;
  }
  const rang = Boolean(missedRings().get(pk)?.length);
  if (shownFor === `${pk}|${rang}`) return;
  shownFor = `${pk}|${rang}`;
  const button = (id, text, onclick) => h('button', { type: 'button', id, class: 'request-btn', text, onclick: () => onclick(pk) });
  const parts = [
    h('span', { class: 'request-text', text: 'Message request: not in your contacts. They do not know whether you saw it.' }),
    button('requestAccept', 'Accept', acceptRequest),
    rang ? button('requestCallBack', 'Call back', (key) => callBack(key)) : null,
    button('requestBlock', 'Block', blockPeer),
  ];
  bar.replaceChildren(...parts.filter(Boolean));
}

export function setupRequestBar() {
  // Drawn in every pass: cheap, and many actions change the open conversation or the requests.
  subscribe([], drawBar, { everyPass: true });
}
