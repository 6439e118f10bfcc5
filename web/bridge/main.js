// Placeholder bridge entry until the messaging bridge lands: installs nothing.
