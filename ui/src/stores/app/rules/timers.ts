// The longest wait a page timer is given: browsers overflow past 2^31 - 1 ms and fire at once.
export const WAIT_CAP_MS = 2_147_000_000
