// Phone directory and call relay commands, merged into the bridge's command table.
export const phoneCommands = {};
