// The last failed action of a screen, for its error box. Each failure is
// counted, the same message twice included, so that the box comes into view
// again when the pharmacist repeats an action that fails the same way.
import { useCallback, useReducer, type SetStateAction } from 'react';

export interface ActionFailure {
  message: string | null;
  // Raised with each failure that brings the error box into view.
  reveals: number;
}

export interface ActionFailureEvent {
  next: SetStateAction<string | null>;
  // False for a failure already shown beside its control (a row's refused
  // decision): the box takes the message without moving the page.
  reveal: boolean;
}

export const NO_FAILURE: ActionFailure = { message: null, reveals: 0 };

export function actionFailureReducer(state: ActionFailure, { next, reveal }: ActionFailureEvent): ActionFailure {
  const message = typeof next === 'function' ? next(state.message) : next;
  if (message === null) return state.message === null ? state : { ...state, message: null };
  return { message, reveals: reveal ? state.reveals + 1 : state.reveals };
}

// `setError` as a state setter would be, null clearing; `reveals` goes to the
// screen's ErrorBox.
export function useActionFailure() {
  const [state, dispatch] = useReducer(actionFailureReducer, NO_FAILURE);
  const setError = useCallback((next: SetStateAction<string | null>) => dispatch({ next, reveal: true }), []);
  const setErrorShownBeside = useCallback((message: string) => dispatch({ next: message, reveal: false }), []);
  return { error: state.message, reveals: state.reveals, setError, setErrorShownBeside };
}
