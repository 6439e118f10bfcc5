// The conference state and its derived values, for the overlay and the leg engine. The state is
// the phase machine's (`machine/`), published as `KestroCall.state`.
import { idleConference } from './machine/draft.js';

export { isGroup, isHost } from './machine/draft.js';

// The state of a page with no call yet.
export const createState = () => idleConference();
