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
 * @property {boolean} [signedIn]  the command works for the signed-in identity: called while nobody
 *   is signed in (or when the user signs out before it ends) it fails with `signedOutText`, which
 *   the table adds to its failures
 * @property {Record<string, string>} payload
 * @property {Record<string, string>} answer
 * @property {string[]} failures  exact `err` texts
 * @property {string} [otherFailures]  the texts that depend on the input, described
 * @property {string} [note]
 */

export const SIGNED_OUT = 'signed out';
// The backup commands' callers have always read this text for the same failure.
const NOT_SIGNED_IN = 'not signed in';

/** What a command marked `signedIn` answers while nobody is signed in. */
export const signedOutText = (entry) => (entry.group === 'vault' ? NOT_SIGNED_IN : SIGNED_OUT);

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
const FILE_SERVERS = {
  servers: 'the Blossom servers in use, base addresses in the order uploads try them',
  max: 'how many servers the list may hold',
};
const MESSAGE_RECORD =
  '{id, peerPkHex, senderPkHex, meHex, text, createdAt (seconds), direction: "in" | "out", kind: 14 (chat) | 15 (file: text ' +
  'is its address, tags the rumor\'s) | 7 (reaction: text is the emoji, target the rumor id reacted to), rumorId (the id ' +
  'replies and reactions name), replyTo (the rumor id answered, when a reply), members (a group\'s sorted keys, the ' +
  'user\'s among them), subject (when the message names the group), expiresAt (seconds: when it disappears, when it does), ' +
  'timer (seconds, 0 for off: the conversation timer a chat message announces), deleted (true once its author deleted it ' +
  'for everyone: text empty, no tags)}; peerPkHex is the conversation: the other person\'s ' +
  'key, or "room:" and a digest for a group; records stored before groups lack kind (chat) and members';
const SEND_ANSWER = {
  acceptedBy: 'relays that accepted the members\' copies',
  totalRelays: 'relays tried',
  missed: 'members whose copy no relay accepted, present only when some were (the send fails when that is all of them)',
  noInbox: 'members who publish no inbox relays (kind 10050): their copy went only to the relays known for them and the user\'s, present only when some do',
  inboxMissed: 'members whose inbox relays all refused or did not answer (their copy is on other relays), present only when some were',
  inboxPending: 'members whose inbox-relay look-up had not ended: it goes on, delivers there, and "kestro-delivery" tells how, present only when some were',
};
const NOT_ACCEPTED_WHY = 'with "no relay accepted the message" the answer also carries `why`: each relay\'s reason, "host: reason" joined by "; "';

/** @type {CommandEntry[]} */
export const COMMANDS = [
  // session: signing in and out, the status object
  {
    name: 'init',
    group: 'session',
    payload: {
      create: 'true: a new account with a fresh 12-word mnemonic',
      mnemonic: 'otherwise the sign-in text: an nsec key, an ncryptsec key, 64 hex digits or 12/15/18/21/24 words',
      keyPassword: 'the password of an ncryptsec key',
      password: 'keeps the mnemonic on this device in a password wrap (optional)',
      handle: 'the account name kept beside the wrap (optional)',
    },
    answer: { pkHex: 'the identity\'s key', npub: 'its npub', handle: 'the payload\'s handle, or null' },
    failures: [
      'paste an nsec1… or a 12/24-word mnemonic',
      'expected an nsec1… key or 12/24-word mnemonic',
      'nsec decoded to unexpected shape',
      'that nsec key is not valid; check it for a typo',
      'that ncryptsec key is not valid; check it for a typo',
      'enter the password of that ncryptsec key',
      'wrong password for that ncryptsec key',
      SIGNED_OUT,
    ],
    otherFailures: 'an ncryptsec key whose scrypt cost is beyond what a page may derive: "that ncryptsec key asks for more memory…"',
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
        'one summary per peer, newest first: the newest record (its text cut to a preview, long tags left out), the unread inbound count, the inbound count, the total, and `request` (true when the conversation is not with someone known)',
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
    signedIn: true,
    payload: { name: 'a name, name@domain, npub, nprofile or 64 hex digits', nickname: 'the new contact\'s name (optional)' },
    answer: { contact: 'the stored record for the resolved key ({pkHex, name, relays, addedAt})' },
    failures: [],
    otherFailures: RESOLUTION,
  },
  {
    name: 'lookUpName',
    group: 'store',
    signedIn: true,
    payload: { name: 'a name, name@domain, npub, nprofile or 64 hex digits' },
    answer: { pkHex: 'the key it resolves to', name: 'the name as resolved (the typed text for a key)' },
    failures: [],
    otherFailures: RESOLUTION,
  },
  {
    name: 'contactsUpdate',
    group: 'store',
    signedIn: true,
    payload: { pkHex: 'the contact', nickname: 'a new name (optional)', relays: 'a new relay list (optional)' },
    answer: { contact: 'the updated record' },
    failures: ['pkHex required', 'not a contact'],
  },
  { name: 'contactsRemove', group: 'store', signedIn: true, payload: { pkHex: 'the contact' }, answer: {}, failures: ['pkHex required'] },
  {
    name: 'deleteMessage',
    group: 'store',
    payload: { id: 'the record\'s id' },
    answer: {},
    failures: [],
    note: 'the id is remembered, so a relay delivering the message again does not bring it back',
  },
  { name: 'deleteThread', group: 'store', payload: { peerPkHex: 'the peer' }, answer: {}, failures: [] },
  {
    name: 'searchMessages',
    group: 'search',
    signedIn: true,
    payload: {
      query: 'the words looked for (up to 200 characters): every one must be in a message; the last, with no space after it, may be the beginning of a word',
      limit: 'the most results answered (default 50, at most 200)',
    },
    answer: {
      query: 'the query as read',
      results:
        'the newest messages with every word, newest first, each {id, peerPkHex (its conversation), senderPkHex, createdAt, direction, kind, ' +
        'snippet (the text around the first match, line breaks as spaces, "…" where cut; a file\'s name), marks ([start, end) offsets of the matched words in snippet)}',
      total: 'how many messages have every word; null when there are more than the search looked at (thousands)',
      indexing: '{done, total} while messages stored before words were kept are still being given theirs (they are not found yet), else null',
    },
    failures: [],
    note: 'words are matched lower-cased with accents folded; Chinese, Japanese and Korean text by its characters and pairs of characters',
  },

  // messages
  {
    name: 'send',
    group: 'messages',
    signedIn: true,
    payload: {
      to: 'a name, name@domain, npub, nprofile or 64 hex digits, or a group\'s conversation key',
      text: 'the message',
      replyTo: 'the rumor id of the message answered (optional)',
      replyAuthor: 'that message\'s author (optional)',
      subject: 'a new name for the group (optional)',
      expiresIn: 'seconds until the message disappears, from the conversation\'s timer (optional)',
    },
    answer: SEND_ANSWER,
    failures: ['empty message', 'message too long', 'no relay accepted the message', 'unknown group'],
    otherFailures: RESOLUTION,
    note: NOT_ACCEPTED_WHY + '; with "message too long" `why` is "at most N bytes of text" (see messageLimit)',
  },
  {
    name: 'messageLimit',
    group: 'messages',
    signedIn: true,
    payload: {
      to: 'the conversation (as for send)',
      replyTo: 'as for send (optional)',
      replyAuthor: 'as for send (optional)',
      subject: 'as for send (optional)',
      expiresIn: 'as for send (optional)',
    },
    answer: {
      maxBytes: 'the most a text may take in a send with this payload and still be sealed and wrapped (NIP-44 encrypts at most 65,535 bytes), counted as web/shared/text-bytes.js counts: UTF-8 bytes inside a JSON string, escapes included',
    },
    failures: ['unknown group'],
    otherFailures: RESOLUTION,
  },
  {
    name: 'setTimer',
    group: 'messages',
    signedIn: true,
    payload: {
      to: 'the conversation (as for send)',
      seconds: 'how long new messages last: 0 (off) or one of the offered lengths',
    },
    answer: SEND_ANSWER,
    failures: ['not a timer length', 'no relay accepted the message', 'unknown group'],
    otherFailures: RESOLUTION,
    note: 'sends a message announcing the timer to every member; the panel keeps the timer',
  },
  {
    name: 'react',
    group: 'messages',
    signedIn: true,
    payload: {
      to: 'the conversation (as for send)',
      target: 'the rumor id of the message reacted to',
      author: 'its author',
      emoji: 'the reaction',
    },
    answer: SEND_ANSWER,
    failures: ['no message to react to', 'not a reaction', 'no relay accepted the message', 'unknown group'],
    otherFailures: RESOLUTION,
  },
  {
    name: 'deleteForEveryone',
    group: 'messages',
    signedIn: true,
    payload: { target: 'the rumor id of one of the user\'s own messages or reactions' },
    answer: SEND_ANSWER,
    failures: ['no such message', 'not your message', 'no relay accepted the message', 'unknown group'],
    otherFailures: RESOLUTION,
    note: 'a deletion request (kind 5: "e" the rumor id, "k" its kind) wrapped to everyone in the message\'s conversation and to the user; the record here is kept as deleted (text gone, deleted true)',
  },
  {
    name: 'createGroup',
    group: 'messages',
    signedIn: true,
    payload: { members: 'the other people: names or keys, two or more', subject: 'the group\'s name (optional)' },
    answer: { key: 'the group\'s conversation key', room: '{members, subject, subjectAt, subjectPending}' },
    failures: ['too many people for one group', 'a group needs at least two other people'],
    otherFailures: RESOLUTION,
    note: 'nothing is sent: the group\'s first message carries its name',
  },
  {
    name: 'rooms',
    group: 'messages',
    payload: {},
    answer: { rooms: 'conversation key -> {members, subject, subjectAt, subjectPending} of every group on this device' },
    failures: [],
  },

  // calls
  {
    name: 'sendCallSignal',
    group: 'calls',
    signedIn: true,
    payload: { peerPkHex: '64 hex digits', body: 'the call signal: an object with type and callId' },
    answer: { acceptedBy: 'relays that accepted', totalRelays: 'relays tried' },
    failures: ['bad peer pubkey', 'malformed call body', 'no relay accepted the call signal'],
  },
  {
    name: 'getTurnConfig',
    group: 'calls',
    payload: {},
    answer: {
      iceServers: 'the ICE servers the gateway names; when it names none, the build\'s STUN server alone (none when the build names none)',
      turn: 'true when the gateway\'s servers are used',
    },
    failures: [],
  },
  {
    name: 'callSettings',
    group: 'calls',
    signedIn: true,
    payload: {},
    answer: { relayOnly: 'true: calls go through the TURN server only (kept per account, off by default)' },
    failures: [],
  },
  {
    name: 'setCallSettings',
    group: 'calls',
    signedIn: true,
    payload: { relayOnly: 'true or false' },
    answer: { relayOnly: 'the setting as kept' },
    failures: ['relayOnly must be true or false'],
  },

  // peers: who the user knows (a contact, someone written to, an accepted request) and blocks
  {
    name: 'acceptRequest',
    group: 'peers',
    signedIn: true,
    payload: { peerPkHex: 'the stranger (or the group room key) whose request is accepted' },
    answer: {},
    failures: ['bad peer pubkey'],
    note: 'fires kestro-known-peer',
  },
  {
    name: 'blockPeer',
    group: 'peers',
    signedIn: true,
    payload: { peerPkHex: 'the key (or group room key) to block' },
    answer: {},
    failures: ['bad peer pubkey'],
    note: 'the conversation is deleted; nothing from the key is stored, announced or rung from now on',
  },
  { name: 'unblockPeer', group: 'peers', signedIn: true, payload: { peerPkHex: 'the key' }, answer: {}, failures: ['bad peer pubkey'] },
  {
    name: 'peersKnown',
    group: 'peers',
    payload: { pkHexes: 'keys to ask about' },
    answer: { known: 'those of them the user knows' },
    failures: [],
  },
  { name: 'blockedPeers', group: 'peers', payload: {}, answer: { peers: 'the blocked keys' }, failures: [] },

  // relays
  { name: 'relaysList', group: 'relays', signedIn: true, payload: {}, answer: RELAY_LIST, failures: [] },
  {
    name: 'relaysAdd',
    group: 'relays',
    signedIn: true,
    payload: { url: 'the address typed' },
    answer: RELAY_LIST,
    failures: [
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
    signedIn: true,
    payload: { url: 'an address of the list, exactly' },
    answer: RELAY_LIST,
    failures: ['that relay is not in the list', 'keep at least one relay'],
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
    signedIn: true,
    payload: { firstName: 'text', lastName: 'text', username: 'text', displayName: 'text', picture: 'an http(s) URL', about: 'text' },
    answer: { accepted: 'relays that accepted (0 when nothing changed)', total: 'relays tried' },
    failures: [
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
    signedIn: true,
    payload: { phone: 'a number with its country code' },
    answer: { phone: 'the number in E.164 form' },
    failures: [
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
    signedIn: true,
    payload: { discoverable: 'true publishes the linked number\'s claim again, false withdraws it' },
    answer: { discoverable: 'the new position' },
    failures: [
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
    name: 'exportKey',
    group: 'vault',
    signedIn: true,
    payload: {
      password: 'the password the exported key is encrypted under',
      accountPassword: 'the account password, needed when a password wrap is on this device',
    },
    answer: { ncryptsec: 'the secret key encrypted under the password, as an ncryptsec1… text' },
    failures: [
      'an exported key needs a password of at least 10 characters',
      'enter your account password',
      'wrong password',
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
    signedIn: true,
    payload: { password: 'the wrap\'s password' },
    answer: { accepted: 'relays that accepted', total: 'relays tried' },
    failures: [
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
    signedIn: true,
    payload: {},
    answer: { deleted: 'a deletion request went out', note: 'when none: "no tracked event; cleared marker"' },
    failures: [],
  },
  {
    name: 'fetchCloudBackup',
    group: 'vault',
    payload: { name: 'the account name', password: 'the backup\'s password' },
    answer: { mnemonic: 'the kept words', handle: 'the name stored with them, or null' },
    failures: ['name and password required', 'corrupt backup payload', 'unsupported backup version', 'wrong password'],
    otherFailures: '"no cloud backup found for " and the name in double quotes',
  },

  // files: files in conversations, the user's file servers, the profile picture from a file
  {
    name: 'sendFile',
    group: 'files',
    signedIn: true,
    payload: {
      to: 'a name, name@domain, npub, nprofile or 64 hex digits',
      file: 'the File or Blob to send (at most 25 MiB)',
      uploadId: 'names the upload in its progress events and to cancelUpload (optional)',
      expiresIn: 'seconds until the message disappears, from the conversation\'s timer (optional)',
      voice: 'for a recording: {duration (seconds), waveform (amplitudes 0-100)}, sent as its tags (optional)',
    },
    answer: {
      record: `the file message as stored: ${MESSAGE_RECORD} with kind 15, text = the address of the encrypted file, tags = the file message's tags`,
      acceptedBy: 'relays that accepted the peer\'s copy',
      totalRelays: 'relays it was sent to',
    },
    failures: [
      'no file to send',
      'the file is empty',
      'files larger than 25 MiB cannot be sent',
      'no file server in the list',
      'cancelled',
      'the file server could not be reached',
      'the file server gave no address for the file',
      'no relay accepted the message',
    ],
    otherFailures: `${RESOLUTION}; "the file server refused the upload" and the server's reason or status`,
  },
  {
    name: 'cancelUpload',
    group: 'files',
    payload: { uploadId: 'the upload\'s name' },
    answer: { cancelled: 'an upload of that name was running and is stopped' },
    failures: [],
  },
  {
    name: 'openFile',
    group: 'files',
    signedIn: true,
    payload: {
      url: 'a file message\'s text (the address)',
      tags: 'its tags (its `fallback` addresses are tried in turn when the address fails)',
      senderPkHex: 'who sent it (optional): when no address serves the file, their file servers (kind 10063) are asked for it by its hash',
      maxSide: 'a picture\'s largest width or height wanted, in pixels (optional, 1024 when absent)',
    },
    answer: {
      blob: 'the decrypted file, a Blob of its type (absent for a picture that was decoded)',
      type: 'its MIME type',
      name: 'its name as shown',
      size: 'its length in bytes',
      image: 'true when it is a picture the panel may show inline',
      picture: 'a picture decoded in the worker: {bitmap: an ImageBitmap at most maxSide each way, width, height: the picture\'s own size}',
      pictureErr: 'why a picture could not be shown (not a PNG, JPEG, GIF or WebP, damaged, too large); the blob is there to save',
    },
    failures: [
      'the message does not say how to open the file',
      'the file is not at an https address',
      'the file is too large',
      'the file could not be downloaded',
      'the file does not match its message',
      'the file could not be decrypted',
    ],
    otherFailures: '"the file is encrypted with \"NAME\", which Kestro cannot open" for an `encryption-algorithm` other than aes-gcm; "the file server answered STATUS"',
    otherFailures: '"the file server answered " and the HTTP status',
  },
  { name: 'blossomList', group: 'files', signedIn: true, payload: {}, answer: FILE_SERVERS, failures: [] },
  {
    name: 'blossomAdd',
    group: 'files',
    signedIn: true,
    payload: { url: 'an https:// file server address' },
    answer: FILE_SERVERS,
    failures: [
      'enter a file server address',
      'a file server address starts with https://',
      'a file server address carries no user name or password',
      'that file server is already in the list',
    ],
    otherFailures: '"at most " and the number and " file servers"',
  },
  {
    name: 'blossomRemove',
    group: 'files',
    signedIn: true,
    payload: { url: 'a server of the list, as listed' },
    answer: FILE_SERVERS,
    failures: ['that file server is not in the list', 'keep at least one file server'],
  },
  {
    name: 'uploadPicture',
    group: 'files',
    signedIn: true,
    payload: { file: 'a PNG, JPEG, GIF or WebP image', uploadId: 'as for sendFile (optional)' },
    answer: { url: 'the picture\'s address on the first file server that took it' },
    failures: [
      'no picture to upload',
      'a picture is a PNG, JPEG, GIF or WebP image',
      'pictures larger than 25 MiB cannot be uploaded',
      'that file is not a picture',
      'no file server in the list',
      'cancelled',
      'the file server could not be reached',
      'the file server gave no address for the file',
    ],
    otherFailures: '"the file server refused the upload" and the server\'s reason or status',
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
    channel: 'kestro-expired',
    payload: { ids: 'the ids of the records that expired and were removed', peers: 'their conversations' },
    fired: 'when stored messages reach their expiry: at sign-in and as each expires',
  },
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
      reactedTo:
        'on someone else\'s reaction to one of the user\'s own messages only: { kind, text (its first 200 characters), tags (a file message\'s) } of that message',
    },
    fired:
      'once an inbound message, file or reaction, the copy of one sent from another device, or a sent one is committed; ' +
      'without a record when stored records changed (a message or reaction deleted by its author): read them again',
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
    channel: 'kestro-delivery',
    payload: {
      to: 'the conversation the message was sent to',
      rumorId: 'the message\'s rumor id',
      peerPkHex: 'the member',
      inbox: '"reached" (an inbox relay took it), "missed" (none did) or "none" (the member publishes no inbox relays)',
      accepted: 'relays that accepted that member\'s copy in all',
    },
    fired: 'when a member\'s inbox-relay look-up ends after the send answered with them in inboxPending',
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
    channel: 'kestro-upload',
    payload: { uploadId: 'the upload\'s name', sent: 'bytes sent so far', total: 'bytes to send' },
    fired: 'as an upload of sendFile or uploadPicture that was given an uploadId goes out',
  },
  {
    channel: 'kestro-search-index',
    payload: {
      done: 'messages given their words so far',
      total: 'messages stored',
      finished: 'true once every stored message can be found by its words',
    },
    fired: 'after sign-in while messages stored before words were kept are given theirs (at most four times a second), and when that is done',
  },
  {
    channel: 'kestro-profile',
    payload: { pkHex: 'the peer', profile: '{displayName, name, about}' },
    fired: 'when a peer\'s refreshed profile is newer than the kept one',
  },
];

for (const c of COMMANDS) if (c.signedIn) c.failures.unshift(signedOutText(c));

const ENTRIES = new Map(COMMANDS.map((c) => [c.name, c]));
export const CHANNELS = new Set(EVENTS.map((e) => e.channel));

/**
 * The command as the table runs it: a command marked `signedIn` fails at once while nobody is signed
 * in, and its context's `signedIn()` gives the identity it works for, or raises the same failure
 * once that identity has signed out (for the steps after each wait).
 */
function dispatched(entry, handler) {
  const text = signedOutText(entry);
  return async (payload, ctx) => {
    const signedIn = () => {
      const me = ctx.identity();
      if (!me) throw new Error(text);
      return me;
    };
    if (entry.signedIn) signedIn();
    return handler(payload, { ...ctx, signedIn });
  };
}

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
      else table.set(name, dispatched(entry, handler));
    }
  }
  for (const name of ENTRIES.keys()) if (!table.has(name)) problems.push(`${name}: an entry without a handler`);
  if (problems.length) throw new Error('bridge commands: ' + problems.join('; '));
  return table;
}
