// Peer labels and avatars as the views show them, from the panel's state.
import { state } from '../core/state.js';
import { contactIn, labelOf, phoneMatchIn } from '../models/labels.js';
import { initials } from '../models/names.js';

export const contactFor = (pkHex) => contactIn(state.contacts, pkHex);
export const phoneMatchFor = (pkHex) => phoneMatchIn(state.phoneLookupMatches, pkHex);
export const labelFor = (pkHex) => labelOf(pkHex, { contacts: state.contacts, phoneMatches: state.phoneLookupMatches, profiles: state.profiles });

export function avatarFor(pkHex, label) {
  return document.createTextNode(initials(label ?? labelFor(pkHex)));
}
