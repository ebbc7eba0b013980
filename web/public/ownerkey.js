// The page's callers of the device-owner check and the owner key. The shell answers the text
// "cancelled" when the owner did not confirm; every other failure text is a general failure.

export const REASON_OPEN_MONEY = "open Money";
export const REASON_TURN_ON = "turn on Touch ID for Dudez Ovida";
export const REASON_SIGN_IN = "sign in to Dudez Ovida";

// The owner refused, cancelled or did not answer in time.
export class OwnerCancelled extends Error {
  constructor() {
    super("cancelled");
    this.name = "OwnerCancelled";
  }
}

// Anything else: no key on this computer, a keychain failure, a damaged key.
export class OwnerKeyFailed extends Error {
  constructor(text) {
    super(text);
    this.name = "OwnerKeyFailed";
  }
}

const ipc = () => window.__BRENK_IPC__;

function failureText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

async function keyCommand(name, args) {
  const channel = ipc();
  if (!channel) throw new OwnerKeyFailed("not running in the desktop shell");
  try {
    return await channel.invoke(name, args);
  } catch (error) {
    const text = failureText(error);
    throw text === "cancelled" ? new OwnerCancelled() : new OwnerKeyFailed(text);
  }
}

// Whether this computer can ask its owner at all; false on any failure.
export async function canVerifyOwner() {
  try {
    return (await ipc()?.invoke("can_verify_owner")) === true;
  } catch (_) {
    return false;
  }
}

// Asks the owner to confirm; true only when they did. Nothing is remembered between calls.
export async function verifyOwner(reason = REASON_OPEN_MONEY) {
  try {
    return (await ipc()?.invoke("verify_owner", { reason })) === true;
  } catch (_) {
    return false;
  }
}

// Makes the owner key for the address after the owner confirmed: the public key in Base64.
export function createOwnerKey(email) {
  return keyCommand("sa_key_create", { email, reason: REASON_TURN_ON });
}

// Signs the service's challenge text with the owner key after the owner confirmed.
export function signOwnerChallenge(email, challenge) {
  return keyCommand("sa_key_sign", { email, challenge, reason: REASON_SIGN_IN });
}

export function ownerKeyStored(email) {
  return keyCommand("sa_key_status", { email });
}

export function deleteOwnerKey(email) {
  return keyCommand("sa_key_delete", { email });
}
