// The one label a peer has in the panel (the list, the thread head, notifications, the call
// overlay): which of the names in the state wins, case by case.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { npubEncode } from 'nostr-tools/nip19';
import { peerLabel } from '../../../web/panel/models/labels.js';

const PK = '7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e';
const OTHER = 'b'.repeat(64);
const NPUB = npubEncode(PK);
const SHORT = `${NPUB.slice(0, 16)}…${NPUB.slice(-6)}`;

// Each state holds only what the case names; the panel's state has all four fields.
const stateWith = ({ contact, profile, phone } = {}) => ({
  contacts: contact === undefined ? [{ pkHex: OTHER, name: 'Someone Else' }] : [{ pkHex: PK, name: contact }],
  profiles: profile === undefined ? { [OTHER]: { displayName: 'Not Them' } } : { [PK]: profile },
  phoneLookupMatches: phone === undefined ? [] : [{ pkHex: PK, phone }],
});

test('which name labels a peer', () => {
  const profile = { displayName: 'Zed Quill', name: 'zed', about: '' };
  const cases = [
    ['the name the user gave wins over everything', { contact: 'Zoe', profile, phone: '+15550100' }, 'zoe'],
    ["the user's name shows bare: the registry's suffix is dropped", { contact: 'Zoe.qon', profile }, 'zoe'],
    ['a contact named only by its key: the display name the peer chose', { contact: PK, profile }, 'Zed Quill'],
    ['a contact named by npub text counts as unnamed too', { contact: NPUB, profile }, 'Zed Quill'],
    ['no contact: the display name', { profile }, 'Zed Quill'],
    ['display name blank: the profile name', { profile: { displayName: '  ', name: ' zed ' } }, 'zed'],
    ['a profile that is not an object is no profile', { profile: 'Zed', phone: '+15550100' }, '+15550100'],
    ['no chosen name: the contact key text beats a phone match', { contact: PK, profile: { displayName: '', name: '' }, phone: '+15550100' }, PK],
    ['no contact, no profile: the phone number found for them', { phone: '+15550100' }, '+15550100'],
    ['nothing known: the short npub', {}, SHORT],
  ];
  for (const [what, given, expected] of cases) assert.equal(peerLabel(stateWith(given), PK), expected, what);
});

test("another peer's names never label this one, and an empty state still gives a label", () => {
  assert.equal(peerLabel(stateWith(), PK), SHORT);
  assert.equal(peerLabel({ contacts: [], profiles: {}, phoneLookupMatches: [] }, PK), SHORT);
  assert.equal(peerLabel({}, PK), SHORT);
});
