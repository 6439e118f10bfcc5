// The user's file servers: listed, added and removed through the bridge. Each returns the bridge's
// envelope ({servers: [url]} on success); the File servers pane decides what to show.
import { call } from '../core/bridge-call.js';

export const listFileServers = () => call('blossomList');
export const addFileServer = (url) => call('blossomAdd', { url });
export const removeFileServer = (url) => call('blossomRemove', { url });
