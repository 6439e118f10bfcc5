// The body of a file message's bubble: a picture inline (a box of its size while it loads), any
// other file as a card with its name, size and Save; a file that failed its check or would not
// decrypt as an error card, never as a picture. A stranger's picture waits for "Load picture".
import { h } from '../core/dom.js';
import { state } from '../core/state.js';
import { cancelUpload, openFile, opened, uploads } from '../actions/files.js';
import { fetchesFrom, fileBadge, fileOf, pictureBox, sizeText } from '../models/files.js';

function saveFile(file) {
  const a = h('a', { href: file.url, download: file.name || 'file', rel: 'noopener', hidden: '' });
  document.body.append(a);
  a.click();
  a.remove();
}

function errorCard(text) {
  return h('div', { class: 'file-card file-error', role: 'note' }, [
    h('span', { class: 'file-icon', text: '!' }),
    h('span', { class: 'file-info' }, [
      h('span', { class: 'msg-text file-name', text: 'This file could not be opened' }),
      h('span', { class: 'file-size', text: text }),
    ]),
  ]);
}

function pictureBody(m, info, got) {
  const box = pictureBox(info.dim);
  const frame = h('div', { class: 'file-picture', style: `width:${box.width}px;height:${box.height}px` });
  if (got?.status === 'ready') {
    frame.append(h('img', { src: got.url, alt: info.name, width: box.width, height: box.height }));
  } else if (got?.status === 'loading') {
    frame.append(h('span', { class: 'file-wait', text: 'Loading…' }));
  } else {
    frame.append(h('button', { type: 'button', class: 'btn-small file-load', text: 'Load picture', onclick: () => openFile(m) }));
  }
  return [frame, h('span', { class: 'msg-text file-caption', text: info.name })];
}

function cardBody(m, info, got) {
  const size = sizeText(got?.size ?? info.size);
  const save = h('button', {
    type: 'button',
    class: 'btn-small file-save',
    text: got?.status === 'loading' ? 'Loading…' : 'Save',
    disabled: got?.status === 'loading' ? '' : null,
    onclick: async () => {
      if (opened.get(m.id)?.status !== 'ready') await openFile(m);
      const now = opened.get(m.id);
      if (now?.status === 'ready') saveFile(now);
    },
  });
  return h('div', { class: 'file-card' }, [
    h('span', { class: 'file-icon', text: fileBadge(info) }),
    h('span', { class: 'file-info' }, [
      h('span', { class: 'msg-text file-name', text: info.name }),
      h('span', { class: 'file-size', text: [size, info.type].filter(Boolean).join(' · ') }),
    ]),
    save,
  ]);
}

/** The file part of a file message's bubble. */
export function renderFileBody(m) {
  const info = fileOf(m);
  if (!info) return errorCard('the message does not say how to open it');
  const got = opened.get(m.id);
  if (got?.status === 'error') return errorCard(got.err);
  const picture = info.image && (!got || got.image !== false);
  if (picture && !got && (m.direction === 'out' || fetchesFrom(state, m.peerPkHex))) openFile(m);
  return h('div', { class: 'file-body' }, picture ? pictureBody(m, info, got) : cardBody(m, info, got));
}

/** The uploads to a peer under way, each with its progress and a Cancel button. */
export function renderUploads(peerPkHex) {
  return [...uploads.values()]
    .filter((u) => u.peerPkHex === peerPkHex)
    .map((u) =>
      h('div', { class: 'upload-row', 'data-upload': u.id }, [
        h('span', { class: 'upload-name', text: u.name }),
        h('progress', { max: String(u.total || 1), value: String(Math.min(u.sent, u.total || 1)) }),
        h('button', { type: 'button', class: 'btn-small upload-cancel', text: 'Cancel', onclick: () => cancelUpload(u.id) }),
      ]),
    );
}
