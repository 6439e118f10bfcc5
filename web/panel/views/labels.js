// Peer labels and avatars as the views show them, from the panel's state.
import { state } from '../core/state.js';
import { contactIn, peerLabel, phoneMatchIn } from '../models/labels.js';
import { initials } from '../models/names.js';

export const contactFor = (pkHex) => contactIn(state.contacts, pkHex);
export const phoneMatchFor = (pkHex) => phoneMatchIn(state.phoneLookupMatches, pkHex);
export const labelFor = (pkHex) => peerLabel(state, pkHex);

export function avatarFor(pkHex, label) {
  return document.createTextNode(initials(label ?? labelFor(pkHex)));
}
