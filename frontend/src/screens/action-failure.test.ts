import { describe, expect, test } from 'vitest';
import { actionFailureReducer, NO_FAILURE, type ActionFailure, type ActionFailureEvent } from './action-failure';

const shown = (message: string | null, reveals: number, place: string | null = null): ActionFailure => ({ message, reveals, place });

describe('the last failed action', () => {
  test.each<[string, ActionFailure, ActionFailureEvent, ActionFailure]>([
    ['a failure is shown and brought into view', NO_FAILURE, { next: 'A', reveal: true }, shown('A', 1)],
    ['the same message again is brought into view again', shown('A', 1), { next: 'A', reveal: true }, shown('A', 2)],
    ['another message replaces it', shown('A', 1), { next: 'B', reveal: true }, shown('B', 2)],
    ['a message shown beside its control leaves the page where it is', shown('A', 3), { next: 'B', reveal: false }, shown('B', 3)],
    ['clearing keeps the count, so the next failure still moves it', shown('A', 2), { next: null, reveal: true }, shown(null, 2)],
    ['an update sees the message shown', shown('A', 1), { next: (m) => m ?? 'B', reveal: true }, shown('A', 2)],
    ['an update with nothing shown', NO_FAILURE, { next: (m) => m ?? 'B', reveal: true }, shown('B', 1)],
    ['a failure goes to the part of the screen that acted', NO_FAILURE, { next: 'A', reveal: true, place: 'x' }, shown('A', 1, 'x')],
    ['the next failure goes where its own control is', shown('A', 1, 'x'), { next: 'A', reveal: true, place: 'y' }, shown('A', 2, 'y')],
    ['one from outside every part goes back to the screen', shown('A', 1, 'x'), { next: 'B', reveal: true }, shown('B', 2)],
    ['one shown beside its control leaves the part it was in', shown('A', 1, 'x'), { next: 'B', reveal: false }, shown('B', 1)],
  ])('%s', (_name, state, event, expected) => {
    expect(actionFailureReducer(state, event)).toEqual(expected);
  });

  test('clearing what is clear changes nothing, so nothing is drawn again', () => {
    const state = shown(null, 4);
    expect(actionFailureReducer(state, { next: null, reveal: true })).toBe(state);
  });
});
