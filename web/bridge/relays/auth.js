// Answering one relay's authentication challenge (NIP-42) on its current connection.
//
// The relay's latest challenge is kept for the connection it came on (`opened` starts a fresh
// state, `closed` ends it: a challenge belongs to its socket). Work the relay refused until it
// knows who is asking is held (`hold(retry)`): one answer is signed (`signAuth`, see
// auth-event.js) and sent, and once the relay's "OK" for it comes, every held `retry` is called
// with whether it was accepted, to be redone or ended. A signer that gives no answer (signed out)
// or fails counts as refused. Held work of a connection that ends is never called back: the next
// connection sends it again.
//
// Whose challenges are answered is the owner's decision (the pool answers only the user's own
// relays: any other relay would learn who the user is). Page thread only.

/**
 * @param {object} deps
 * @param {string} deps.url
 * @param {(url: string, challenge: string) => Promise<object|null>} deps.signAuth  the signed answer
 * @param {(frame: any[]) => void} deps.send  a frame on the relay's current socket
 */
export function createAuth({ url, signAuth, send }) {
  let conn = null; // { challenge, answerId, signing, held } of the current connection

  function authenticate() {
    const c = conn;
    if (!c?.challenge || c.signing || c.answerId !== null) return;
    c.signing = true;
    Promise.resolve(signAuth(url, c.challenge))
      .catch(() => null)
      .then((event) => {
        c.signing = false;
        if (conn !== c) return;
        if (!event) {
          settled(false);
          return;
        }
        c.answerId = event.id;
        send(['AUTH', event]);
      });
  }

  function settled(ok) {
    conn.answerId = null;
    for (const retry of conn.held.splice(0)) retry(ok);
  }

  return {
    opened() {
      conn = { challenge: null, answerId: null, signing: false, held: [] };
    },
    closed() {
      conn = null;
    },
    /** The relay sent a challenge: it is answered at once. */
    challenged(challenge) {
      if (!conn) return;
      conn.challenge = challenge;
      authenticate();
    },
    /** Whether the relay has sent a challenge on this connection. */
    challengedNow: () => Boolean(conn?.challenge),
    /** Holds refused work until the relay's verdict on an answer (one made now if none is out). */
    hold(retry) {
      if (!conn) return;
      conn.held.push(retry);
      authenticate();
    },
    /** Takes the relay's "OK" for the answer; false for any other frame. */
    verdict(frame) {
      if (frame[0] !== 'OK' || !conn || conn.answerId === null || frame[1] !== conn.answerId) return false;
      settled(frame[2] === true);
      return true;
    },
  };
}
