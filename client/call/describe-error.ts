// The one rule that turns a failure into the text shown. Our own failures are Error objects
// whose message is already meant for the user; anything else (a host command's bare failure
// text, nothing at all) gets the generic text, because its wording was never meant for users.

export const GENERIC_ERROR_TEXT = 'Что-то пошло не так. Попробуйте ещё раз.';

export function describeError(failure: unknown): string {
  return failure instanceof Error ? failure.message : GENERIC_ERROR_TEXT;
}
