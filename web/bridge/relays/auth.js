// One socket's authentication state: the relay's latest challenge, the answer in flight, and the
// publishes and subscriptions the relay refused until it knows who is asking, redone (or ended)
// when it answers. A fresh state goes with every new connection: a challenge belongs to its socket.
export function createAuth() {
  let answerId = null;
  const queue = [];
  return {
    challenge: null,
    signing: false,

    /** The answer (a signed event) went out under this id. */
    sent(id) {
      answerId = id;
    },
    /** Whether an "OK" for `id` is the relay's verdict on the answer. */
    isAnswer: (id) => answerId !== null && id === answerId,
    /** Whether an answer is out and its verdict not yet in. */
    pending: () => answerId !== null,

    /** Holds `item` until the verdict; true when an answer should be made now. */
    wantFor(item) {
      queue.push(item);
      return answerId === null;
    },

    /** The verdict came: the held items, to redo when accepted or end when refused. */
    settled() {
      answerId = null;
      return queue.splice(0);
    },
  };
}
