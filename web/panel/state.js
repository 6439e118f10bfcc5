// The panel's one state object, read and written by every panel module.
export const state = {
  ready: false,
  me: null,
  contacts: [],
  messages: [],
  readState: {},
  selected: null,
  threads: new Map(),
  folders: [],
  activeFolder: null,
  chatFolders: {},
  phoneLookupMatches: [],
};
