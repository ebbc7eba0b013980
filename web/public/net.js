// The page's network bridge: service calls go through the shell's net_fetch.
export function installApiInterceptor() {}
