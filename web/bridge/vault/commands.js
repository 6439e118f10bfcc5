// Key vault and backup commands, merged into the bridge's command table.
export const vaultCommands = {};
