// The group side of the runtime: bringing up an accepted invitation's legs, and the host's
// "Add participant" with the hosting page's contacts. Who is in the conference, Joins, Leaves,
// presence and the pending members are the phase machine's.
import { hex64 } from '../../shared/key-text.js';
import { errorData } from './peer-links.js';

/**
 * `conf()`: the conference as the phase machine has it now (read only). `links`: the peer links.
 * `openLeg(effect)`: brings up one leg as the machine asked. `report(input)`: feeds the machine.
 * `stillCurrent(callId)`.
 * `pending()`: the keys of the members awaited. `labelFor(hex)`. `contacts`: the hosting page's
 * contact list, or null. `emit(name, detail)`. `pick()`: opens the overlay's picker.
 */
export function createGroupRunner({ conf, links, openLeg, report, stillCurrent, pending, labelFor, contacts, emit, pick }) {
  // One capture for every leg (one prompt), then every leg at once: no member waits for
  // another's connection to be set up.
  async function openInvitation({ callId, legs: list }) {
    try {
      await links.acquireLocalMedia(false);
    } catch (e) {
      await report({ type: 'failed', callId, role: 'invite', error: errorData(e), superseded: e?.name === 'Superseded' });
      return;
    }
    if (!stillCurrent(callId)) return;
    await Promise.all(list.map((leg) => openLeg({ ...leg, callId })));
  }

  // The host's "Add participant": the page is told, and where it gave its contacts the overlay
  // lets the user pick one.
  function requestAdd() {
    const { phase, callId } = conf();
    if (phase !== 'active') return;
    emit('request-add-participant', { callId });
    pick();
  }

  // The hosting page's contacts as { pkHex, label }, without this side and the call's members.
  async function contactsToAdd() {
    if (!contacts) return [];
    let list = [];
    try {
      list = (await contacts()) ?? [];
    } catch {
      return [];
    }
    const awaited = pending();
    const { selfHex, participants } = conf();
    const out = [];
    for (const c of Array.isArray(list) ? list : []) {
      const pkHex = String(c?.pkHex ?? '').toLowerCase();
      if (hex64(pkHex) !== pkHex || pkHex === selfHex) continue;
      if (participants.has(pkHex) || awaited.has(pkHex) || out.some((o) => o.pkHex === pkHex)) continue;
      out.push({ pkHex, label: String(c.label || labelFor(pkHex) || '') });
    }
    return out;
  }

  return { openInvitation, requestAdd, contactsToAdd: contacts ? contactsToAdd : null };
}
