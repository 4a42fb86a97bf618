import { createElement, useEffect, useRef, type ReactNode } from "react";

// Where the keyboard focus goes when the screen changes: to the new screen's
// main heading (or, on the loading screen, to its one region), never to the
// page's body, where a screen reader would start again from the top.

/** A part of a screen (a card) whose controls may go while a dialog they opened shows... */
export const FOCUS_HOME = "data-focus-home";
/** ...and where in it the focus then returns. */
export const FOCUS_FALLBACK = "data-focus-fallback";

/** Class of the element that takes the focus when its screen arrives. */
export const SCREEN_FOCUS = "screen-focus";
const MODAL = '[role="dialog"][aria-modal="true"]';

/** Focuses the showing screen's heading; false when the screen has none. */
export function focusScreen(): boolean {
  const target = document.querySelector<HTMLElement>(`.content .${SCREEN_FOCUS}`);
  target?.focus({ preventScroll: true });
  return target !== null;
}

/**
 * A ref for a screen's focus target, which takes the focus when it is first
 * shown, unless a dialog holds the focus: the dialog hands it on when it closes.
 */
export function useScreenArrival<T extends HTMLElement>(arrive = true) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (arrive && document.querySelector(MODAL) === null) ref.current?.focus({ preventScroll: true });
  }, [arrive]);
  return ref;
}

export interface ScreenHeadingProps {
  level: 1 | 2;
  className?: string;
  id?: string;
  /** False for the page's first screen: nothing has changed yet. */
  arrive?: boolean;
  children: ReactNode;
}

/** A screen's main heading: reachable by script (tabindex -1), not by Tab. */
export function ScreenHeading({ level, className, id, arrive = true, children }: ScreenHeadingProps) {
  const ref = useScreenArrival<HTMLHeadingElement>(arrive);
  const classes = className ? `${className} ${SCREEN_FOCUS}` : SCREEN_FOCUS;
  return createElement(`h${level}`, { ref, id, className: classes, tabIndex: -1 }, children);
}
