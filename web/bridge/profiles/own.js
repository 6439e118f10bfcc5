// The user's own profile (kind 0): read from the user's relays for the Account pane, and published
// from its fields. Fields other clients set (nip05, lud16, website, banner, ...) are kept as they
// are: Save changes only the fields the pane shows.
import { KIND_PROFILE } from './peers.js';
import { newestByAuthor } from '../relays/replaceable.js';

// Opening the pane waits for this at most; a relay that never answers does not hold it up.
const READ_MS = 3000;
const USERNAME = /^[A-Za-z0-9_]{1,30}$/;
const PICTURE = /^https?:\/\//i;
const FIELD_MAX = 1000;

/**
 * The pane's fields from a kind-0 content. First and last name are kept beside the display name
 * they make up, read back while they still make it up; otherwise (another client changed it) the
 * display name splits at its first space.
 */
export function fieldsOf(data) {
  const text = (v) => (typeof v === 'string' ? v : '');
  const display = text(data.display_name ?? data.displayName).trim();
  let firstName = text(data.first_name);
  let lastName = text(data.last_name);
  if ([firstName, lastName].filter(Boolean).join(' ') !== display) {
    const cut = display.indexOf(' ');
    firstName = cut > 0 ? display.slice(0, cut) : display;
    lastName = cut > 0 ? display.slice(cut + 1).trim() : '';
  }
  return {
    firstName,
    lastName,
    username: text(data.name),
    displayName: display,
    picture: text(data.picture),
    about: text(data.about),
  };
}

/** The kind-0 content for the pane's fields over the published one; empty fields are removed. */
export function contentFor(published, fields) {
  const out = { ...published };
  const set = (key, value) => {
    if (value) out[key] = value;
    else delete out[key];
  };
  set('name', fields.username);
  set('first_name', fields.firstName);
  set('last_name', fields.lastName);
  set('display_name', fields.displayName);
  set('about', fields.about);
  set('picture', fields.picture);
  delete out.displayName; // an older spelling some clients wrote; display_name replaces it
  return out;
}

function checked(payload) {
  const take = (v) => (typeof v === 'string' ? v.trim() : '');
  const fields = {
    firstName: take(payload.firstName),
    lastName: take(payload.lastName),
    username: take(payload.username),
    picture: take(payload.picture),
    about: take(payload.about),
  };
  // The same checks as the pane's, for callers other than the pane.
  if (fields.picture && !PICTURE.test(fields.picture)) throw new Error('picture must be a http(s) URL');
  if (fields.username && !USERNAME.test(fields.username)) throw new Error('username is a-z, 0-9, _ (1-30 chars)');
  fields.displayName = [fields.firstName, fields.lastName].filter(Boolean).join(' ') || take(payload.displayName);
  for (const v of Object.values(fields)) if (v.length > FIELD_MAX) throw new Error('profile field too long');
  return fields;
}

export function ownProfileCommands() {
  // The newest published profile seen in this page, per identity: Save builds on it.
  const latest = new Map(); // pkHex -> { event, data }
  let saving = Promise.resolve();

  async function readPublished(ctx, me) {
    const found = await newestByAuthor(ctx, { kind: KIND_PROFILE, authors: [me.pkHex], relays: ctx.relays, prefix: 'p-', timeoutMs: READ_MS });
    const event = found.get(me.pkHex) ?? null;
    const held = latest.get(me.pkHex);
    if (event && !(held?.event?.created_at >= event.created_at)) {
      let data = null;
      try {
        data = JSON.parse(event.content);
      } catch {
        // a profile that is not JSON is replaced as a whole by the next Save
      }
      latest.set(me.pkHex, { event, data: data && typeof data === 'object' && !Array.isArray(data) ? data : {} });
    }
    return latest.get(me.pkHex) ?? null;
  }

  return {
    async getProfile(_payload, ctx) {
      const me = ctx.identity();
      if (!me) return { ok: true, profile: null };
      const held = await readPublished(ctx, me);
      return { ok: true, profile: held ? fieldsOf(held.data) : null };
    },

    // One save at a time: the pane saves after a pause and again on leaving the field, and two
    // publishes in the same second would leave relays to pick either.
    updateProfile(payload, ctx) {
      const run = () => save(payload, ctx);
      saving = saving.then(run, run);
      return saving;
    },
  };

  async function save(payload, ctx) {
    const me = ctx.identity();
    if (!me) throw new Error('signed out');
    const fields = checked(payload);
    const held = latest.get(me.pkHex) ?? (await readPublished(ctx, me));
    const base = held?.data ?? {};
    const content = contentFor(base, fields);
    // Saving what is published already (the pane saves on every blur) sends nothing.
    if (JSON.stringify(content) === JSON.stringify(base)) return { ok: true, accepted: 0, total: 0 };
    const nostr = await ctx.libs.nostr();
    if (ctx.identity() !== me) throw new Error('signed out');
    const event = nostr.finalizeEvent(
      {
        kind: KIND_PROFILE,
        created_at: Math.max(ctx.now(), (held?.event?.created_at ?? 0) + 1),
        tags: [],
        content: JSON.stringify(content),
      },
      me.sk,
    );
    const { accepted, total } = await ctx.publish(event, ctx.relays);
    if (!accepted) throw new Error('no relay accepted the profile');
    latest.set(me.pkHex, { event, data: content });
    return { ok: true, accepted, total };
  }
}
