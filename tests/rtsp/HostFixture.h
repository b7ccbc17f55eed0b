#pragma once
// An RtspHost on a free port with a scripted source (FakeRtspPeer) that
// answers the proxy's requests, and helpers for the usual exchanges.
#include <string>

#include "TestViewer.h"
#include "media/CredentialStore.h"
#include "rtsp/RtspHost.h"
#include "support/FakeRtspPeer.h"
#include "support/TestSupport.h"

namespace vtx::test {

// A video and an audio track with relative controls, as cameras send them.
std::string twoTrackSdp();
std::string oneTrackSdp();

struct HostFixture {
  media::CredentialStore credentials;
  unsigned short port = freePort();
  RtspHost host{port, &credentials, 2048000};
  FakeRtspPeer source;

  HostFixture() { host.start(); }
  std::string url(std::string const& path) const { return rtspUrl(port, path); }
  std::string sourceUrl() const { return source.url("/stream"); }

  // Accepts the proxy's connection and answers its DESCRIBE.
  bool answerDescribe(std::string const& sdp = twoTrackSdp());
  // Answers one SETUP, confirming the channels asked for; returns the URI.
  std::string answerSetup(std::string const& sessionHeader = "src1");
  bool answerPlay();
  // DESCRIBEs the stream on our server until the proxy has tracks.
  TestViewer::Response describeWhenReady(TestViewer& viewer, std::string const& stream);
};

std::size_t countOf(std::string const& text, std::string const& what);

}  // namespace vtx::test
