// Where a dialog shows its failure: next to the control whose action failed. A dialog names
// the place when it starts an action; a failure that no action of the dialog started (a list
// load of its own) shows at the dialog's general place, under its description.

import { ref } from 'vue';
import { inDialog } from '../state/viewActions';
import { useClient } from '../useClient';

export const GENERAL_PLACE = 'general';

export function useDialogFailure<Place extends string>() {
  const { state } = useClient();
  const place = ref<Place | null>(null);
  return {
    /** Runs the dialog's action; its failure then shows at `where`. */
    attempt(where: Place, action: () => unknown): Promise<void> {
      place.value = where;
      return inDialog(state, action);
    },
    /** The failure to show at `where`, or "" when it belongs elsewhere or there is none. */
    at(where: Place | typeof GENERAL_PLACE): string {
      if (!state.dialogErrorText) return '';
      return (place.value ?? GENERAL_PLACE) === where ? state.dialogErrorText : '';
    },
  };
}
