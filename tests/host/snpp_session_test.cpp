/*
 * Drives an SNPP session in memory, with no socket: bytes go in through receive and replies come
 * out of take_output. A SEND leaves a transaction that the driver fetches with take_transaction
 * and must answer with finish_send before the commands behind it are worked through. Taking the
 * output makes room for more replies, and resume then carries on with commands still held, until
 * it returns false. The helper converse runs this cycle for whole scripts, while the tests about
 * waiting, closing and limits make the calls by hand to look at the state between them.
 */
#include "host/serve/snpp_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Names have to be in capitals here, since in_list raises the name it is asked about before
// comparing. The one with a blank lets the cases tell a two-word name from a name followed by a
// PIN.
const std::vector<std::string> CONTACTS = {"ONCALL", "JOHN SMITH", "NIGHT"};

bool in_list(const std::string& name) {
  std::string upper = name;
  // Without the cast to unsigned char, a byte above 127 could reach toupper as a negative number,
  // which is undefined.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::find(CONTACTS.begin(), CONTACTS.end(), upper) != CONTACTS.end();
}

// One conversation: what the client sent, in pieces as they arrived; each SEND answered with
// `send_reply`. The replies as one text, one code per line, and the transactions taken.
struct Conversation {
  // Filled with a blank behind each code, the last included, so a greeting and one accepted
  // command read "220 250 ".
  std::string replies;  // the codes of the reply lines, one a line
  std::string texts;    // the whole reply lines
  std::vector<host::SnppTransaction> sent;
  bool closing = false;
};

// Plays the server's part for a whole script: each piece is received, then SENDs are answered and
// output is taken until the session has nothing left to do. Splitting a line over several pieces
// tests how the session joins them.
Conversation converse(const std::vector<std::string>& pieces, host::SnppLimits limits = {},
                      const std::string& send_reply = "Message Sent Successfully") {
  host::SnppSession session(in_list, limits);
  Conversation out;
  std::string output;
  auto answer_sends = [&] {
    // A loop and not a single check, because finish_send lets the session go on to the commands
    // behind the SEND, and these may hold another one.
    while (session.has_transaction()) {
      out.sent.push_back(session.take_transaction());
      session.finish_send(250, send_reply);
    }
  };
  session.greet();
  for (const std::string& piece : pieces) {
    session.receive(piece.data(), piece.size());
    // The order matters: the waiting SEND is answered first so that its reply is in the output
    // taken next, and only then is resume asked for more. A true result can mean a new transaction
    // or new replies, so both steps run again.
    do {
      answer_sends();
      output += session.take_output();
    } while (session.resume());
  }
  out.texts = output;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      // A reply without its line ending leaves this mark in the codes, so no expected string can
      // match by accident.
      out.replies += "(unterminated)";
      break;
    }
    out.replies += output.substr(start, 3) + " ";
    start = end + 2;
  }
  out.closing = session.closing();
  return out;
}

// Counts the lines that begin with the given text; a last line without an ending counts too. The
// compare is cut off at the end of the text, so a short rest can't match.
size_t count_lines(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (text.compare(at, start.size(), start) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return n;
}

TEST(SnppSession, RepliesFollowTheProtocol) {
  host::SnppLimits two_pagers;
  two_pagers.pagers = 2;
  host::SnppLimits three_errors;
  three_errors.errors_allowed = 3;
  host::SnppLimits short_lines;
  // The limit leaves out the line ending: PAGE ONCALL is 11 characters and 9 blanks make it 20,
  // which is still taken. Three pieces of 15 pass the limit at the second one and must still bring
  // a single 550.
  short_lines.line_bytes = 20;
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string replies;  // after the 220 greeting
    host::SnppLimits limits = {};
  };
  // Inside DATA a command word is only text, so the first QUIT after the overlong line gets no
  // reply and the 550 comes at the lone period. With three errors allowed, the third X gets its
  // 500 and then 421, and the QUIT behind it is not answered; LEVE 1 between two pairs of errors
  // keeps the count below three. HOLD with 270230 fails because February has no 30th day.
  const Case cases[] = {
      {"a level 1 page", {"PAGE ONCALL\r\nMESS 123\r\nSEND\r\nQUIT\r\n"}, "250 250 250 221 "},
      {"commands by their first four letters, any case",
       {"pager oncall\r\nmessage 5\r\nsendit\r\nquit\r\n"},
       "250 250 250 221 "},
      {"an unknown pager, then SEND with none", {"PAGE NOBODY\r\nSEND\r\n"}, "550 503 "},
      {"a PIN after the pager is not part of its name", {"PAGE NIGHT 4711\r\n"}, "250 "},
      {"a name with a blank", {"PAGE John Smith\r\n"}, "250 "},
      {"a name with a blank and a PIN", {"PAGE John Smith 4711\r\n"}, "250 "},
      {"a name and two words more is no contact", {"PAGE John Smith 47 11\r\n"}, "550 "},
      {"a second message", {"MESS 1\r\nMESS 2\r\n"}, "250 503 "},
      {"DATA after MESS", {"MESS 1\r\nDATA\r\n"}, "250 503 "},
      {"a message no numeric pager shows",
       {"MESS 12\x01\r\nMESS 1234567890123456\r\n"},
       "550 550 "},
      // Each would go into the dial command after the contact's number.
      {"letters and dial modifiers",
       {"MESS 12a\r\nMESS 1!5551212\r\nMESS W5551212\r\nMESS 1;ATH\r\nMESS 1@2\r\n"
        "MESS S=0\r\nMESS 1^\r\n"},
       "550 550 550 550 550 550 550 "},
      {"the marks a numeric page may hold", {"MESS *12#,3-4 (5).6\r\n"}, "250 "},
      {"a DATA block of letters", {"DATA\r\n12\r\nL\r\n.\r\n"}, "354 550 "},
      {"RESEt forgets the pagers", {"PAGE ONCALL\r\nRESE\r\nSEND\r\n"}, "250 250 503 "},
      {"one pager more than allowed",
       {"PAGE ONCALL\r\nPAGE NIGHT\r\nPAGE ONCALL\r\n"},
       "250 250 552 ",
       two_pagers},
      {"DATA, ended by a lone period",
       {"PAGE ONCALL\r\nDATA\r\n12\r\n34\r\n.\r\nSEND\r\n"},
       "250 354 250 250 "},
      {"an empty DATA block", {"DATA\r\n.\r\n"}, "354 550 "},
      {"level 2 commands a numeric page has no use for",
       {"LOGI admin secret\r\nLEVE 1\r\nALER 1\r\nCALL 5551234\r\nSUBJ disk full\r\n"},
       "250 250 250 250 250 "},
      {"their arguments checked",
       {"LOGI\r\nLEVE 12\r\nALER 2\r\nCALL\r\nSUBJ\r\nCOVE 2\r\n"},
       "550 550 550 550 550 550 "},
      {"HOLDuntil with and without a difference from GMT",
       {"HOLD 270101120000\r\nHOLD 270101120000 -0500\r\nHOLD 270230120000\r\nHOLD 2701\r\n"},
       "250 250 550 550 "},
      {"what level 1 and 2 lack, and commands of no level",
       {"2WAY\r\nSITE HELP NOTIFY\r\n\r\nGARBAGE\x80\xff\r\n"},
       "500 500 500 500 "},
      {"HELP", {"HELP\r\n"}, "214 214 214 214 214 214 214 214 214 250 "},
      {"a bare line feed ends a line too", {"PAGE ONCALL\nQUIT\n"}, "250 221 "},
      {"a line in pieces", {"PA", "GE ON", "CALL\r", "\n"}, "250 "},
      {"a line past the limit, sent in pieces, is told once",
       {std::string(15, 'x'), std::string(15, 'x'), std::string(15, 'x'), "\r\nQUIT\r\n"},
       "550 221 ",
       short_lines},
      {"a line at the limit is taken",
       {"PAGE ONCALL" + std::string(9, ' ') + "\r\n"},
       "250 ",
       short_lines},
      {"a long line inside DATA refuses the block, not the commands after it",
       {"DATA\r\n" + std::string(30, '1') + "\r\nQUIT\r\n.\r\nQUIT\r\n"},
       "354 550 221 ",
       short_lines},
      {"too many errors in a row close the connection",
       {"X\r\nX\r\nX\r\nQUIT\r\n"},
       "500 500 500 421 ",
       three_errors},
      {"a success between errors starts the count again",
       {"X\r\nX\r\nLEVE 1\r\nX\r\nX\r\nQUIT\r\n"},
       "500 500 250 500 500 221 ",
       three_errors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Conversation talk = converse(c.pieces, c.limits);
    EXPECT_EQ(talk.replies, "220 " + c.replies) << talk.texts;
  }
}

TEST(SnppSession, SendHandsOverWhatTheTransactionSaid) {
  // The second transaction comes in a piece of its own, received after the first SEND was
  // answered, so whatever the first one leaves behind would show in it.
  const Conversation talk = converse({
      "LOGI admin pw\r\nPAGE oncall\r\nPAGE NIGHT 99\r\nCALL 555\r\nSUBJ disk\r\n"
      "HOLD 270101120000 +0130\r\nDATA\r\n..5\r\n 6 \r\n.\r\nSEND\r\n",
      "PAGE JOHN SMITH 1234\r\nSEND\r\n",
  });
  ASSERT_EQ(talk.sent.size(), 2u);
  const host::SnppTransaction& first = talk.sent[0];
  // The name is handed over as the client typed it, in small letters, although the lookup ignores
  // case; the 99 after NIGHT is dropped.
  EXPECT_EQ(first.contacts, (std::vector<std::string>{"oncall", "NIGHT"}));
  EXPECT_TRUE(first.digits_given);
  // The line end and the blanks around the 6 come out as one blank between the two lines and none
  // at the end.
  EXPECT_EQ(first.digits, ".5 6");  // a period put in front of a line's own is taken off
  EXPECT_EQ(first.login, "admin");  // never the password
  EXPECT_EQ(first.caller_id, "555");
  EXPECT_EQ(first.subject, "disk");
  EXPECT_TRUE(first.held);
  // The difference is subtracted: 12:00 at +0130 is 10:30 UTC.
  EXPECT_EQ(host::hold_time_utc(first.hold), 1798799400);  // 2027-01-01 10:30 UTC
  // The next transaction starts afresh: no digits (the contact's own), no hold, the login kept.
  const host::SnppTransaction& second = talk.sent[1];
  EXPECT_EQ(second.contacts, (std::vector<std::string>{"JOHN SMITH"}));
  EXPECT_FALSE(second.digits_given);
  EXPECT_FALSE(second.held);
  EXPECT_EQ(second.subject, "");
  EXPECT_EQ(second.login, "admin");
}

// Clients such as sendpage take a request id from each pager's reply; the page sent keeps it.
TEST(SnppSession, EachPagerAcceptedGetsTheRequestIdItsPageKeeps) {
  uint64_t next = 41;
  // The third argument supplies the ids. It counts up before returning, so the first pager
  // accepted gets 42, and the refused NOBODY uses none up, which leaves 43 for NIGHT. The counter
  // is captured by reference and must outlive the session.
  host::SnppSession session(in_list, {}, [&next] { return ++next; });
  session.greet();
  const std::string sent =
      "PAGE ONCALL\r\nRESE\r\nPAGE NOBODY\r\nPAGE NIGHT\r\nPAGE ONCALL\r\nSEND\r\n";
  session.receive(sent.data(), sent.size());
  ASSERT_TRUE(session.has_transaction());
  const host::SnppTransaction transaction = session.take_transaction();
  EXPECT_EQ(transaction.contacts, (std::vector<std::string>{"NIGHT", "ONCALL"}));
  // Ids and contacts run side by side: the id at one index belongs to the contact at the same
  // index.
  EXPECT_EQ(transaction.ids, (std::vector<uint64_t>{43, 44}));  // 42 went with the RESEt
  EXPECT_EQ(session.take_output(),
            "220 pagedial SNPP (V3) Gateway Ready\r\n250 Pager ID Accepted; jobid: 42\r\n"
            "250 RESET OK\r\n550 Error, Invalid Pager ID\r\n250 Pager ID Accepted; jobid: 43\r\n"
            "250 Pager ID Accepted; jobid: 44\r\n");
}

TEST(SnppSession, CommandsAfterSendWaitForItsReply) {
  host::SnppSession session(in_list);
  session.greet();
  const std::string sent = "PAGE ONCALL\r\nSEND\r\nQUIT\r\n";
  session.receive(sent.data(), sent.size());
  // The session stops asking for input as soon as SEND waits, though the QUIT behind it has
  // already been received.
  EXPECT_FALSE(session.wants_input());
  ASSERT_TRUE(session.has_transaction());
  session.take_transaction();
  // Taking the transaction does not settle it. The reply is still owed, so the output holds
  // nothing for SEND or QUIT until finish_send is called.
  EXPECT_FALSE(session.has_transaction());
  EXPECT_EQ(session.take_output(),
            "220 pagedial SNPP (V3) Gateway Ready\r\n250 Pager ID Accepted\r\n");
  EXPECT_FALSE(session.closing());
  session.finish_send(554, "Error, the modem answered BUSY");
  // A failed page is an ordinary reply and not the end of the talk: the held QUIT is worked
  // through in the same call, and its 221 follows the 554.
  EXPECT_EQ(session.take_output(), "554 Error, the modem answered BUSY\r\n221 OK, Goodbye\r\n");
  EXPECT_TRUE(session.closing());
}

TEST(SnppSession, AClientGoneOrToldToGoHearsNothingMore) {
  {
    SCOPED_TRACE("the client closed its side after SEND: the page still goes, then the end");
    host::SnppSession session(in_list);
    const std::string sent = "PAGE ONCALL\r\nSEND\r\n";
    session.receive(sent.data(), sent.size());
    session.end_of_input();
    // The end of input alone must not close the session while a SEND is unanswered, or the page
    // would be lost.
    EXPECT_FALSE(session.closing());
    ASSERT_TRUE(session.has_transaction());
    session.take_transaction();
    session.finish_send(250, "Message Sent Successfully");
    EXPECT_TRUE(session.closing());
  }
  {
    SCOPED_TRACE("a client that floods while its SEND waits is closed with 421");
    host::SnppLimits limits;
    limits.line_bytes = 20;
    limits.data_bytes = 20;
    host::SnppSession session(in_list, limits);
    // The 50 characters without a line end are more than both limits of 20 together.
    const std::string sent = "PAGE ONCALL\r\nSEND\r\n" + std::string(50, 'x');
    session.receive(sent.data(), sent.size());
    ASSERT_TRUE(session.has_transaction());
    session.take_transaction();
    EXPECT_TRUE(session.closing());
    session.finish_send(250, "Message Sent Successfully");
    const std::string output = session.take_output();
    // Finds the start of the last reply line. The search begins just before the final line ending
    // and so meets the one ahead of it; two characters on, the line begins. That it is the 421
    // shows that finish_send added no 250 afterwards.
    EXPECT_EQ(output.substr(output.rfind("\r\n", output.size() - 3) + 2, 4), "421 ") << output;
  }
  {
    SCOPED_TRACE("the server's own 421");
    host::SnppSession session(in_list);
    session.close_with("Timeout, Goodbye");
    const std::string sent = "QUIT\r\n";
    session.receive(sent.data(), sent.size());
    // Neither a greeting nor an answer to QUIT appears, only the farewell the server chose.
    EXPECT_EQ(session.take_output(), "421 Timeout, Goodbye\r\n");
    EXPECT_TRUE(session.closing());
  }
}

// Commands sent in one go are answered in order however many there are, but only as fast as the
// replies are taken: the replies held at once stay within the limit, and no more is read meanwhile.
TEST(SnppSession, ManyCommandsInOneGoAreAnsweredAsTheRepliesAreTaken) {
  for (const bool closes_its_side : {false, true}) {
    SCOPED_TRACE(closes_its_side ? "then the client closes its side" : "the client stays");
    host::SnppLimits limits;
    limits.output_bytes = 200;
    host::SnppSession session(in_list, limits);
    std::string sent;
    for (int i = 0; i < 40; ++i) sent += "LEVE 1\r\nHELP\r\n";
    sent += "QUIT\r\nHELP\r\n";
    session.receive(sent.data(), sent.size());
    // Closing its side must not cost the client the replies to commands already received, so both
    // rounds expect the same output.
    if (closes_its_side) session.end_of_input();
    std::string output;
    size_t rounds = 0;
    for (;;) {
      const std::string taken = session.take_output();
      // At most the limit and the replies of the command that passed it (HELP's, at the longest).
      EXPECT_LE(taken.size(), limits.output_bytes + 800) << rounds;
      output += taken;
      if (!session.closing()) {
        // Taking the replies is not enough to open the input again while received commands are
        // still waiting to be worked through.
        EXPECT_FALSE(session.wants_input()) << rounds;
      }
      if (!session.resume()) break;
      ++rounds;
    }
    // Had the whole batch been answered at once, resume would have had nothing to continue; more
    // than ten rounds show the replies came in portions.
    EXPECT_GT(rounds, 10u);
    EXPECT_TRUE(session.closing());
    EXPECT_EQ(count_lines(output, "250 OK, Service Level Accepted"), 40u);
    EXPECT_EQ(count_lines(output, "250 End of Help Information"), 40u);
    // The script ends with QUIT and one more HELP. The goodbye is last, so the HELP after it went
    // unanswered, in line with the count of 40.
    EXPECT_TRUE(output.ends_with("250 End of Help Information\r\n221 OK, Goodbye\r\n")) << output;
  }
}

}  // namespace
