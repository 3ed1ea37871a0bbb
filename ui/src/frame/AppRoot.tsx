import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { answerLinkOffer, getLinkOffers } from "../api/events";
import type { ConnectionStatus } from "../api/types";
import { OnboardingTour, pageTable } from "../pages";
import { useStore } from "../store/AppStore";
import { useAutoReconnect } from "../store/autoReconnect";
import { useConnectionLostNotice } from "../store/connectionLost";
import { useSaveFailureNotice } from "../store/saveFailure";
import { useStatusPoll } from "../store/statusPoll";
import { createLookApplier } from "../styles/themes";
import { AppLayout } from "./AppLayout";
import { DeepLinkImportDialog } from "./DeepLinkImportDialog";
import { importSubscription, splitWaiting, type ImportOffer } from "./deepLinks";
import { ToastStack } from "./ToastStack";
import { useDeepLinks } from "./useDeepLinks";

export const statusPollPeriodMs = 5000;

/** The root: applies the look, runs the global behaviour and shows the page of the store. */
export function AppRoot() {
  const { state, dispatch, toast } = useStore();
  const { theme, style, animation } = state.settings;

  const [applyLook] = useState(createLookApplier);
  useLayoutEffect(() => applyLook(theme, style, animation));

  const onStatus = useCallback((status: ConnectionStatus) => dispatch({ type: "SET_STATUS", status }), [dispatch]);
  useStatusPoll(onStatus, statusPollPeriodMs);
  // Before auto-reconnect: the loss is told before the repair is announced.
  useConnectionLostNotice();
  useAutoReconnect();
  useSaveFailureNotice();

  const [tourOpen, setTourOpen] = useState(false);
  useEffect(() => {
    if (!state.onboardingCompleted) setTourOpen(true);
  }, [state.onboardingCompleted]);
  const closeTour = useCallback(() => setTourOpen(false), []);

  // The offers live in the back end for the whole run, so a page loaded again after its web
  // process died asks about nothing that was answered. What this page answered stays out of
  // the list even when an older reading of it arrives after the answer.
  const [offers, setOffers] = useState<readonly ImportOffer[]>([]);
  const answered = useRef(new Set<number>());
  const readOffers = useCallback(() => {
    getLinkOffers().then(
      (waiting) => {
        const split = splitWaiting(waiting, answered.current);
        for (const refusal of split.refusals) {
          answered.current.add(refusal.id);
          toast(refusal.message, "error");
          answerLinkOffer(refusal.id, false).catch(() => undefined);
        }
        setOffers(split.offers);
      },
      () => undefined,
    );
  }, [toast]);
  useDeepLinks(readOffers);
  const shown = offers[0] ?? null;
  const answerOffer = useCallback(
    (add: boolean) => {
      // A second click before the dialog has gone must not add the subscription twice.
      if (shown === null || answered.current.has(shown.id)) return;
      answered.current.add(shown.id);
      setOffers((waiting) => waiting.filter((offer) => offer.id !== shown.id));
      // Only what the back end hands back is added: the address it read, once.
      answerLinkOffer(shown.id, add).then(
        (url) => {
          if (url !== null) void importSubscription(url, { dispatch, toast });
        },
        (failure) => toast(String(failure), "error"),
      );
    },
    [shown, dispatch, toast],
  );

  const Page = pageTable.get(state.page);
  return (
    <AppLayout>
      {Page ? <Page /> : null}
      <ToastStack />
      <DeepLinkImportDialog offer={shown} onAnswer={answerOffer} />
      {/* The tour waits while an offer is asked about: the dialog is on top and takes the keys. */}
      {tourOpen && shown === null ? <OnboardingTour onComplete={closeTour} /> : null}
    </AppLayout>
  );
}
