// Settings → File servers: the Blossom servers files are uploaded to (in their order) and that other
// clients read from the user's published list; adding and removing them.
import * as servers from '../../actions/file-servers.js';
import { setupAddressListPane } from './address-list.js';

export function setupFileServersPane() {
  setupAddressListPane({
    pane: 'fileServers',
    ids: { list: 'fileServerList', input: 'fileServerInput', add: 'fileServerAddBtn', err: 'fileServerErr', sub: 'rowFileServersSub' },
    noun: 'file server',
    load: servers.listFileServers,
    add: servers.addFileServer,
    remove: servers.removeFileServer,
    entries: (res) => res.servers.map((url, i) => ({ url, note: i === 0 ? 'uploads go here first' : '' })),
    subText: (list) => (list.length === 1 ? '1 server' : `${list.length} servers`),
  });
}
