// The last failed action of a screen, for its error box. Each failure is
// counted, the same message twice included, so that the box comes into view
// again when the pharmacist repeats an action that fails the same way.
import { useCallback, useId, useReducer, type SetStateAction } from 'react';

export interface ActionFailure {
  message: string | null;
  // Raised with each failure that brings the error box into view.
  reveals: number;
  // The part of the screen (a FailurePlace) whose control was used, where
  // the message is shown; null for the box under the screen's header.
  place: string | null;
}

export interface ActionFailureEvent {
  next: SetStateAction<string | null>;
  // False for a failure already shown beside its control (a row's refused
  // decision): the box takes the message without moving the page.
  reveal: boolean;
  place?: string | null;
}

export const NO_FAILURE: ActionFailure = { message: null, reveals: 0, place: null };

export function actionFailureReducer(state: ActionFailure, { next, reveal, place = null }: ActionFailureEvent): ActionFailure {
  const message = typeof next === 'function' ? next(state.message) : next;
  if (message === null) return state.message === null ? state : { ...state, message: null };
  return reveal ? { message, reveals: state.reveals + 1, place } : { message, reveals: state.reveals, place: null };
}

// The place of the screen's own failures around the focused control: the
// control the pharmacist used, which keeps the focus while its action runs.
function actingPlace(scope: string): string | null {
  for (let element = document.activeElement; element !== null; element = element.parentElement) {
    if (element instanceof HTMLElement && element.dataset.failureScope === scope) return element.dataset.failurePlace ?? null;
  }
  return null;
}

// `setError` as a state setter would be, null clearing; `reveals` goes to the
// screen's ErrorBox, `screenError` is what it shows of the actions' failures
// (none while the failure is shown in a FailurePlace of its own).
export function useActionFailure() {
  const scope = useId();
  const [state, dispatch] = useReducer(actionFailureReducer, NO_FAILURE);
  const setError = useCallback(
    (next: SetStateAction<string | null>) => dispatch({ next, reveal: true, place: actingPlace(scope) }),
    [scope],
  );
  return {
    error: state.message,
    reveals: state.reveals,
    place: state.place,
    scope,
    screenError: state.place === null ? state.message : null,
    setError,
  };
}

export type ActionFailureState = ReturnType<typeof useActionFailure>;
