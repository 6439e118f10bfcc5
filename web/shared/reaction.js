// A reaction to a message (NIP-25), sent inside a gift wrap like the message it answers.
export const KIND_REACTION = 7;
