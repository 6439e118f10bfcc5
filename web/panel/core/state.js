// The panel's one state object. Actions change it and ask for a redraw; views draw from it.
export const state = {
  ready: false,
  me: null,
  contacts: [],
  messages: [],
  readState: {},
  selected: null,
  threads: new Map(),
  // Conversations with people the user does not know (message requests), by peer key.
  requests: new Set(),
  folders: [],
  activeFolder: null,
  chatFolders: {},
  phoneLookupMatches: [],
  // The name the search field looked up: {query, pending} while it is under way, then
  // {query, pkHex, name} or {query, err}; null when nothing was looked up for the text shown.
  nameLookup: null,
  // Peers' own profiles as the device keeps them: pkHex -> {displayName, name, about}.
  profiles: {},
  // The peer whose profile dialog is open, or null.
  peerDialog: null,
  // The groups on this device: conversation key -> {members, subject, subjectAt, subjectPending}.
  rooms: {},
  // The message the composer answers (a record), or null.
  replyTo: null,
  // The group whose dialog is open, or null.
  roomDialog: null,
};
