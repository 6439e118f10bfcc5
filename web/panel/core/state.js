// The panel's one state object. Actions change it and say what changed; views draw from it.

// What belongs to a session, fresh for each: the session action (`setSession` in
// actions/session.js) puts these back when a session ends, so the next identity sees none of it.
export function sessionParts() {
  return {
    // The session: null while signed out, else {pkHex, npub, handle, liveSince}: the signed-in
    // key in its one form (lower-case hex), its npub, the name it was opened under, and the moment
    // (seconds) its sign-in began: what is dated before is not news.
    session: null,
    // The words of an account made with Skip, held until kept under a password; never stored.
    unkeptMnemonic: null,
    contacts: [],
    readState: {},
    selected: null,
    threads: new Map(),
    // The ids of the records in the threads, so a record that comes twice is kept once.
    messageIds: new Set(),
    // Conversations with people the user does not know (message requests), by peer key.
    requests: new Set(),
    phoneLookupMatches: [],
    // The name the search field looked up: {query, pending} while it is under way, then
    // {query, pkHex, name} or {query, err}; null when nothing was looked up for the text shown.
    nameLookup: null,
    // Peers' own profiles as the device keeps them: pkHex -> {displayName, name, about}.
    profiles: {},
    // The peers whose profile was asked for (once a session), and those still to ask for.
    profilesAsked: new Set(),
    profilesWanted: [],
    // The peer whose profile dialog is open, or null.
    peerDialog: null,
    // The groups on this device: conversation key -> {members, subject, subjectAt, subjectPending}.
    rooms: {},
    // The message the composer answers (a record), or null.
    replyTo: null,
    // The group whose dialog is open, or null.
    roomDialog: null,
    // Uploads under way: uploadId -> {id, peerPkHex, name, sent, total}.
    uploads: new Map(),
    // The desktop notifications showing: each conversation's by its tag ({peer, label, count,
    // text}: `text` the newest message's), the ring's ({peer, label, video}) or null, reactions'
    // (tag -> conversation), the requests told in the one summary of requests; and the reactions
    // told ("target|sender", oldest first, bounded by the notify action).
    notices: { chats: new Map(), ring: null, reactions: new Map(), requests: new Set(), reactionsTold: new Set() },
    // The room a message has, as the bridge worked it out: what was asked -> bytes.
    textRooms: new Map(),
    // The message search: the text searched for; its results ({query, results, total}) once
    // answered, null before; how far the word index has got ({done, total}, null once done); the
    // message the thread is to show; and the number of the latest search asked.
    messageSearch: { query: '', found: null, indexing: null, focus: null, asked: 0 },
  };
}

export const state = {
  ready: false,
  ...sessionParts(),
  folders: [],
  activeFolder: null,
  chatFolders: {},
  // The bridge's storage refusing writes: {unsaved} (records held in memory meanwhile), else null.
  storageRefused: null,
};
