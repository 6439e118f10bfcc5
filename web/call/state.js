// The conference state's derived values, for the overlay and the leg engine. The state itself is
// the phase machine's (`machine/`), published as `KestroCall.state`.
export { isGroup, isHost } from './machine/draft.js';
