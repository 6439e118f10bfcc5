// Times in records, events and read marks are whole seconds since the Unix epoch.
export const nowSeconds = () => Math.floor(Date.now() / 1000);
