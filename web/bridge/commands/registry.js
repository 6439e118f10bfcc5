// The bridge's contract with the page: every command `ostravelle.invoke` runs and every event
// channel `ostravelle.on` delivers. The command table is built from this list (`commandTable`), so
// a command without an entry here, or an entry without a command, stops the bridge at start-up.
//
// Every command answers with an envelope: `{ok: true, ...answer}` on success, `{ok: false, err}` on
// failure, where `err` is one of the texts listed (exact texts in `failures`; families of texts
// built from the input in `otherFailures`). A name with no command answers
// `{ok: false, err: "unknown invoke: " + name}`. A missing payload reads as an object without
// fields, and fields a command does not list are ignored.
//
// `payload` and `answer` map each field to its meaning; `answer` leaves out `ok`.

/**
 * @typedef {object} CommandEntry
 * @property {string} name
 * @property {string} group  the file under commands/ that holds the command
 * @property {Record<string, string>} payload
 * @property {Record<string, string>} answer
 * @property {string[]} failures  exact `err` texts
 * @property {string} [otherFailures]  the texts that depend on the input, described
 * @property {string} [note]
 */

const SIGNED_OUT = 'signed out';
const RESOLUTION = 'the resolution texts of names/resolve.js and names/nip05.js (the name or identifier, ": " and what failed)';
const STATUS_OBJECT = {
  ready: 'true while an identity is signed in',
  pkHex: 'the identity\'s key, 64 lowercase hex digits; null while signed out',
  npub: 'the identity\'s npub; null while signed out',
  handle: 'always null (init answers the handle)',
  relaysConnected: 'relay pool sockets open now',
  relaysTotal: 'sockets in the relay pool (0 while signed out)',
  relays: '{total, connected}: the same two numbers again',
};
const RELAY_LIST = {
  relays: 'the relays in use, each {url, state: "connected" | "connecting" | "failed"}',
  max: 'how many relays the list may hold',
};
const MESSAGE_RECORD =
  '{id, peerPkHex, senderPkHex, meHex, text, createdAt (seconds), direction: "in" | "out"}';

/** @type {CommandEntry[]} */
export const COMMANDS = [
  // session: signing in and out, the status object
  {
    name: 'init',
    group: 'session',
    payload: {
      create: 'true: a new account with a fresh 12-word mnemonic',
      mnemonic: 'otherwise the sign-in text: an nsec key, 64 hex digits or 12/15/18/21/24 words',
      password: 'keeps the mnemonic on this device in a password wrap (optional)',
      handle: 'the account name kept beside the wrap (optional)',
    },
    answer: { pkHex: 'the identity\'s key', npub: 'its npub', handle: 'the payload\'s handle, or null' },
    failures: [
      'paste an nsec1… or a 12/24-word mnemonic',
      'expected an nsec1… key or 12/24-word mnemonic',
      'nsec decoded to unexpected shape',
      'that nsec key is not valid; check it for a typo',
      SIGNED_OUT,
    ],
    note: '"signed out": another sign-in or a sign-out overtook this one',
  },
  { name: 'signOut', group: 'session', payload: {}, answer: {}, failures: [] },
  { name: 'status', group: 'session', payload: {}, answer: STATUS_OBJECT, failures: [] },
  { name: 'open-messages', group: 'session', payload: {}, answer: {}, failures: [], note: 'no effect' },

  // store: the local message store, read marks and contacts
  {
    name: 'inbox',
    group: 'store',
    payload: {},
    answer: { messages: `every message record, oldest first: ${MESSAGE_RECORD}`, readState: 'peer key -> read mark (seconds)' },
    failures: [],
  },
  {
    name: 'conversations',
    group: 'store',
    payload: {},
    answer: {
      conversations:
        'one summary per peer, newest first: the newest record, the unread inbound count, the inbound count, the total, and `request` (true when the peer is not known)',
      readState: 'peer key -> read mark (seconds)',
    },
    failures: [],
  },
  {
    name: 'messagesWith',
    group: 'store',
    payload: { peerPkHex: 'the peer', limit: 'records per page (200 when absent)', before: 'only records older than this (seconds)' },
    answer: { messages: 'that conversation\'s records, newest first' },
    failures: [],
  },
  {
    name: 'markThreadRead',
    group: 'store',
    payload: { peerPkHex: 'the peer', upToCreatedAt: 'the read mark to set (seconds; now when absent)' },
    answer: { readUpTo: 'the peer\'s read mark after the update (marks never move back)' },
    failures: [],
  },
  { name: 'contactsList', group: 'store', payload: {}, answer: { contacts: 'the contact records' }, failures: [] },
  {
    name: 'contactsAdd',
    group: 'store',
    payload: { name: 'a name, name@domain, npub, nprofile or 64 hex digits', nickname: 'the new contact\'s name (optional)' },
    answer: { contact: 'the stored record for the resolved key ({pkHex, name, relays, addedAt})' },
    failures: [SIGNED_OUT],
    otherFailures: RESOLUTION,
  },
  {
    name: 'contactsUpdate',
    group: 'store',
    payload: { pkHex: 'the contact', nickname: 'a new name (optional)', relays: 'a new relay list (optional)' },
    answer: { contact: 'the updated record' },
    failures: [SIGNED_OUT, 'pkHex required', 'not a contact'],
  },
  { name: 'contactsRemove', group: 'store', payload: { pkHex: 'the contact' }, answer: {}, failures: [SIGNED_OUT, 'pkHex required'] },
  {
    name: 'deleteMessage',
    group: 'store',
    payload: { id: 'the record\'s id' },
    answer: {},
    failures: [],
    note: 'the id is remembered, so a relay delivering the message again does not bring it back',
  },
  { name: 'deleteThread', group: 'store', payload: { peerPkHex: 'the peer' }, answer: {}, failures: [] },

  // messages
  {
    name: 'send',
    group: 'messages',
    payload: { to: 'a name, name@domain, npub, nprofile or 64 hex digits', text: 'the message' },
    answer: { acceptedBy: 'relays that accepted the peer\'s copy', totalRelays: 'relays tried' },
    failures: [SIGNED_OUT, 'empty message', 'no relay accepted the message'],
    otherFailures: RESOLUTION,
  },

  // calls
  {
    name: 'sendCallSignal',
    group: 'calls',
    payload: { peerPkHex: '64 hex digits', body: 'the call signal: an object with type and callId' },
    answer: { acceptedBy: 'relays that accepted', totalRelays: 'relays tried' },
    failures: [SIGNED_OUT, 'bad peer pubkey', 'malformed call body', 'no relay accepted the call signal'],
  },
  {
    name: 'getTurnConfig',
    group: 'calls',
    payload: {},
    answer: {
      iceServers: 'the ICE servers the gateway names; when it names none, the build\'s STUN server alone (none when the build names none)',
      turn: 'true when the gateway\'s servers are used',
      iceTransportPolicy: '"relay" while the user relays calls through the server, else "all"',
    },
    failures: [],
  },
  {
    name: 'callSettings',
    group: 'calls',
    payload: {},
    answer: { relayOnly: 'true: calls go through the TURN server only (kept per account, off by default)' },
    failures: [SIGNED_OUT],
  },
  {
    name: 'setCallSettings',
    group: 'calls',
    payload: { relayOnly: 'true or false' },
    answer: { relayOnly: 'the setting as kept' },
    failures: [SIGNED_OUT, 'relayOnly must be true or false'],
  },

  // peers: who the user knows (a contact, someone written to, an accepted request) and blocks
  {
    name: 'acceptRequest',
    group: 'peers',
    payload: { peerPkHex: 'the stranger whose request is accepted' },
    answer: {},
    failures: [SIGNED_OUT, 'bad peer pubkey'],
    note: 'fires kestro-known-peer',
  },
  {
    name: 'blockPeer',
    group: 'peers',
    payload: { peerPkHex: 'the key to block' },
    answer: {},
    failures: [SIGNED_OUT, 'bad peer pubkey'],
    note: 'the conversation is deleted; nothing from the key is stored, announced or rung from now on',
  },
  { name: 'unblockPeer', group: 'peers', payload: { peerPkHex: 'the key' }, answer: {}, failures: [SIGNED_OUT, 'bad peer pubkey'] },
  {
    name: 'peersKnown',
    group: 'peers',
    payload: { pkHexes: 'keys to ask about' },
    answer: { known: 'those of them the user knows' },
    failures: [],
  },
  { name: 'blockedPeers', group: 'peers', payload: {}, answer: { peers: 'the blocked keys' }, failures: [] },

  // relays
  { name: 'relaysList', group: 'relays', payload: {}, answer: RELAY_LIST, failures: [SIGNED_OUT] },
  {
    name: 'relaysAdd',
    group: 'relays',
    payload: { url: 'the address typed' },
    answer: RELAY_LIST,
    failures: [
      SIGNED_OUT,
      'enter a relay address',
      'a relay address starts with wss://',
      'a relay address carries no user name or password',
      'that relay is already in the list',
    ],
    otherFailures: '"at most " and the maximum and " relays"',
  },
  {
    name: 'relaysRemove',
    group: 'relays',
    payload: { url: 'an address of the list, exactly' },
    answer: RELAY_LIST,
    failures: [SIGNED_OUT, 'that relay is not in the list', 'keep at least one relay'],
  },

  // profiles
  {
    name: 'peerProfiles',
    group: 'profiles',
    payload: { pkHexes: 'the peers to refresh (optional: the contacts and newest conversations)' },
    answer: { profiles: 'peer key -> {displayName, name, about} kept on the device' },
    failures: [],
    note: 'refreshed profiles arrive afterwards on "kestro-profile"',
  },
  {
    name: 'getProfile',
    group: 'profiles',
    payload: {},
    answer: { profile: '{firstName, lastName, username, displayName, picture, about} as published, or null' },
    failures: [],
  },
  {
    name: 'updateProfile',
    group: 'profiles',
    payload: { firstName: 'text', lastName: 'text', username: 'text', displayName: 'text', picture: 'an http(s) URL', about: 'text' },
    answer: { accepted: 'relays that accepted (0 when nothing changed)', total: 'relays tried' },
    failures: [
      SIGNED_OUT,
      'picture must be a http(s) URL',
      'username is a-z, 0-9, _ (1-30 chars)',
      'profile field too long',
      'no relay accepted the profile',
    ],
  },

  // phone directory
  {
    name: 'getPhone',
    group: 'phone',
    payload: {},
    answer: { phone: 'the linked number (E.164), or null', discoverable: 'whether its claim is published' },
    failures: [],
  },
  {
    name: 'setPhone',
    group: 'phone',
    payload: { phone: 'a number with its country code' },
    answer: { phone: 'the number in E.164 form' },
    failures: [
      SIGNED_OUT,
      'phone required',
      'empty phone',
      'include a + country code, e.g. +15551234567',
      'phone must be 7-15 digits after the country code',
      'no relay accepted the phone claim',
    ],
  },
  { name: 'clearPhone', group: 'phone', payload: {}, answer: {}, failures: [] },
  {
    name: 'setPhoneDiscoverable',
    group: 'phone',
    payload: { discoverable: 'true publishes the linked number\'s claim again, false withdraws it' },
    answer: { discoverable: 'the new position' },
    failures: [
      SIGNED_OUT,
      'discoverable must be true or false',
      'no phone number linked',
      'no relay accepted the phone claim',
      'no relay accepted the withdrawal',
    ],
  },
  {
    name: 'findByPhones',
    group: 'phone',
    payload: { phones: 'numbers as the user has them' },
    answer: {
      matches: 'per number found: {phone (as passed), pkHex, hash}',
      queried: 'distinct valid numbers asked for',
    },
    failures: ['phones[] required', 'no valid phones'],
  },

  // vault: the password wrap and the cloud backup
  {
    name: 'canUseVault',
    group: 'vault',
    payload: {},
    answer: { available: 'always false' },
    failures: [],
    note: 'answers without the ok field',
  },
  { name: 'hasBackup', group: 'vault', payload: {}, answer: { hasBackup: 'a password wrap is on this device' }, failures: [] },
  {
    name: 'getBackup',
    group: 'vault',
    payload: { password: 'the wrap\'s password', name: 'the account name typed at sign-in (optional)' },
    answer: { mnemonic: 'the kept words' },
    failures: [
      'no backup on this device',
      'password required',
      'the backup on this device is for another name',
      'wrong password',
      'unsupported wrap format',
    ],
  },
  {
    name: 'hasCloudBackup',
    group: 'vault',
    payload: {},
    answer: { hasCloudBackup: 'a cloud backup is recorded', at: 'when (ISO-8601), or null' },
    failures: [],
  },
  {
    name: 'publishCloudBackup',
    group: 'vault',
    payload: { password: 'the wrap\'s password' },
    answer: { accepted: 'relays that accepted', total: 'relays tried' },
    failures: [
      'not signed in',
      'password required',
      'no local wrap to upload — this account was signed in from the seed phrase, no mnemonic saved',
      "wrong password — doesn't match the one you set at signup",
      'no handle on this account',
      'no relay accepted the backup',
    ],
    otherFailures: '"a cloud backup needs a password of at least " and the minimum and " characters"',
  },
  {
    name: 'removeCloudBackup',
    group: 'vault',
    payload: {},
    answer: { deleted: 'a deletion request went out', note: 'when none: "no tracked event; cleared marker"' },
    failures: ['not signed in'],
  },
  {
    name: 'fetchCloudBackup',
    group: 'vault',
    payload: { name: 'the account name', password: 'the backup\'s password' },
    answer: { mnemonic: 'the kept words', handle: 'the name stored with them, or null' },
    failures: ['name and password required', 'corrupt backup payload', 'unsupported backup version', 'wrong password'],
    otherFailures: '"no cloud backup found for " and the name in double quotes',
  },
];

/**
 * @typedef {object} EventEntry
 * @property {string} channel
 * @property {Record<string, string>} payload
 * @property {string} fired
 */

/** @type {EventEntry[]} */
export const EVENTS = [
  {
    channel: 'kestro-status-update',
    payload: STATUS_OBJECT,
    fired: 'when a pool socket opens or closes, after init and after signOut',
  },
  {
    channel: 'kestro-message',
    payload: {
      record: `the message record just stored: ${MESSAGE_RECORD}`,
      request: 'true when it is from someone the user does not know (unwrapped messages only)',
    },
    fired: 'once an inbound chat message, the copy of one sent from another device, or a sent message is committed',
  },
  {
    channel: 'kestro-call-signal',
    payload: {
      fromPkHex: 'the sender\'s key, lowercase',
      wrapId: 'the gift wrap that carried it',
      body: 'the call signal object',
      receivedAt: 'local time of receipt (seconds)',
      known: 'true when the sender is a contact, written to or accepted',
    },
    fired: 'when a call signal of the last minute arrives from a key that is not blocked',
  },
  {
    channel: 'kestro-known-peer',
    payload: { pkHex: 'the peer' },
    fired: 'when a peer becomes known: added as a contact, written to, or their request accepted',
  },
  {
    channel: 'kestro-storage',
    payload: { ok: 'false while storage refuses writes', unsaved: 'records held in memory meanwhile' },
    fired: 'when storage starts refusing message writes, and when all are written again',
  },
  {
    channel: 'kestro-profile',
    payload: { pkHex: 'the peer', profile: '{displayName, name, about}' },
    fired: 'when a peer\'s refreshed profile is newer than the kept one',
  },
];

const ENTRIES = new Map(COMMANDS.map((c) => [c.name, c]));
export const CHANNELS = new Set(EVENTS.map((e) => e.channel));

/**
 * The command table: each group's handlers joined to their entries. Raises when an entry has no
 * handler, a handler no entry, or a handler sits in another group than its entry names.
 * @param {Record<string, Record<string, Function>>} groups  group name -> command name -> handler
 * @returns {Map<string, Function>}
 */
export function commandTable(groups) {
  const table = new Map();
  const problems = [];
  for (const [group, handlers] of Object.entries(groups)) {
    for (const [name, handler] of Object.entries(handlers)) {
      const entry = ENTRIES.get(name);
      if (!entry) problems.push(`${name}: a handler without an entry`);
      else if (entry.group !== group) problems.push(`${name}: handled in ${group}, listed in ${entry.group}`);
      else table.set(name, handler);
    }
  }
  for (const name of ENTRIES.keys()) if (!table.has(name)) problems.push(`${name}: an entry without a handler`);
  if (problems.length) throw new Error('bridge commands: ' + problems.join('; '));
  return table;
}
