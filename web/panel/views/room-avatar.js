// A group's avatar: the initials of its first members, overlapping.
import { state } from '../core/state.js';
import { h } from '../core/dom.js';
import { initials } from '../models/names.js';
import { othersIn } from '../models/groups.js';
import { labelFor } from './labels.js';

const SHOWN = 3;

/** The member avatars of a group, as one element. */
export function roomAvatar(key) {
  const others = othersIn(state.rooms[key], state.session?.pkHex);
  return h(
    'span',
    { class: 'avatar-stack' },
    others.slice(0, SHOWN).map((pk) => h('span', { class: 'avatar-mini', 'data-pk': pk, text: initials(labelFor(pk)) })),
  );
}

/** The text that changes when a group's avatar does (for redraw checks). */
export const roomAvatarKey = (key) =>
  othersIn(state.rooms[key], state.session?.pkHex)
    .slice(0, SHOWN)
    .map((pk) => initials(labelFor(pk)))
    .join(',');
