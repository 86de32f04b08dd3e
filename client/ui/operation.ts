// The one way a screen runs an operation: `busy` while it runs, the error field it writes
// emptied first, and a failure turned into words there. Dialog operations write into the
// dialog's own field, so their failure shows next to what caused it.

import { describeError } from './texts';

export type ErrorField = 'errorText' | 'dialogErrorText';

export interface OperationState {
  busy: boolean;
  errorText: string;
  dialogErrorText: string;
}

export interface OperationOptions {
  /** Where a failure is shown; the banner by default. */
  errorTo?: ErrorField;
  /** Whether the operation holds `busy` (the buttons that start long operations wait). */
  busy?: boolean;
  /** False once the failure no longer concerns what is on screen (signed out meanwhile). */
  relevant?: () => boolean;
  /** The failure in words; describeError's unless the operation says more (what failed). */
  describe?: (failure: unknown) => string;
}

/** Runs `operation`; resolves with its result, or undefined after a failure it has shown. */
export async function runOperation<T>(
  state: OperationState,
  operation: () => Promise<T>,
  options: OperationOptions = {},
): Promise<T | undefined> {
  const field = options.errorTo ?? 'errorText';
  const holdsBusy = options.busy ?? true;
  if (holdsBusy) state.busy = true;
  state[field] = '';
  try {
    return await operation();
  } catch (failure) {
    const text = (options.describe ?? describeError)(failure);
    if (options.relevant?.() ?? true) state[field] = text;
    return undefined;
  } finally {
    if (holdsBusy) state.busy = false;
  }
}
