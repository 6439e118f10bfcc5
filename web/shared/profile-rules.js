// What a profile's fields may hold, checked alike where the user types them and where the bridge
// publishes them.

// A username: letters, digits and underscores, at most 30.
export const USERNAME = /^[A-Za-z0-9_]{1,30}$/;
// A picture is an http(s) address.
export const PICTURE_URL = /^https?:\/\//i;
