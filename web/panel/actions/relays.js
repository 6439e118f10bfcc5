// The user's relays: listed with their state, added and removed through the bridge. Each returns
// the bridge's envelope ({relays: [{url, state}]} on success); the Relays pane decides what to show.
import { call } from '../core/bridge-call.js';

export const listRelays = () => call('relaysList');
export const addRelay = (url) => call('relaysAdd', { url });
export const removeRelay = (url) => call('relaysRemove', { url });
